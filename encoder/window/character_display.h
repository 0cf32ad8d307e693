#pragma once

// A receiver's character display: a grid of cells, one byte each, drawn
// through the RDS character table. A byte the table lacks stands out in red:
// a receiver shows a space for it.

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
