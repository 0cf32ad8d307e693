#pragma once

// A receiver's character display: a grid of cells, one byte each, drawn
// through the RDS character table. Bytes that are not plain ASCII stand out
// in red, since they are pieces of UTF-8 that the receiver cannot know of.

#include <QByteArray>
#include <QWidget>

namespace koltar::encoder {

class CharacterDisplay : public QWidget
{
    Q_OBJECT

public:
    CharacterDisplay(int columns, int rows, int pointSize, QWidget *parent = nullptr);

    void setBytes(const QByteArray &bytes);
    const QByteArray &bytes() const { return m_bytes; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSize cellSize() const;

    int m_columns;
    int m_rows;
    QByteArray m_bytes;
};

} // namespace koltar::encoder
