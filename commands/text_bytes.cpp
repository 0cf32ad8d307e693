#include "commands/text_bytes.h"

#include <QStringDecoder>
#include <memory>
#include <unicode/ucnv.h>

namespace koltar {

namespace {

QString fromWindows1252(const QByteArray &bytes)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open("windows-1252", &status),
                                                                        &ucnv_close);
    // One byte is one UTF-16 unit, and one more for the terminating zero.
    QString text(bytes.size() + 1, Qt::Uninitialized);
    const std::int32_t length =
        ucnv_toUChars(converter.get(), reinterpret_cast<char16_t *>(text.data()),
                      static_cast<std::int32_t>(text.size()), bytes.constData(),
                      static_cast<std::int32_t>(bytes.size()), &status);
    // ICU always has this table; Latin-1 differs from it only in 0x80 to 0x9F.
    if (U_FAILURE(status))
        return QString::fromLatin1(bytes);
    text.truncate(length);
    return text;
}

} // namespace

NowPlayingText decodeNowPlaying(const QByteArray &bytes)
{
    // Stateless: a sequence cut off at the end counts as invalid too.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return {text, std::nullopt};
    return {fromWindows1252(bytes),
            QStringLiteral("the now-playing text is no valid UTF-8: read as Windows-1252")};
}

} // namespace koltar
