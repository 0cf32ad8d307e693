// Input bytes are koltar-send's arguments, separated by NUL bytes as the kernel passes
// them. Whatever they hold, reading them and planning the command must end without a
// sanitizer report, and what would be sent must be whole commands: two capital letters,
// no line break inside, one carriage return at the end. A refusal must print as one line.

#include "tools/send/command_line.h"
#include "tools/send/command_plan.h"
#include "fuzz_failure.h"

using namespace koltar;

namespace {

void checkOneLine(const QString &message)
{
    if (message.isEmpty())
        fail("empty refusal", {});
    for (const char32_t c : QStringView(withControlsShown(message)).toUcs4()) {
        switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            fail("refusal not on one line", message.toUtf8());
        default:
            break;
        }
    }
}

void checkCommand(const QByteArray &bytes)
{
    const bool named = bytes.size() >= 3 && bytes[0] >= 'A' && bytes[0] <= 'Z' && bytes[1] >= 'A' &&
                       bytes[1] <= 'Z';
    if (!named || !bytes.endsWith('\r') || bytes.count('\r') != 1 || bytes.contains('\n'))
        fail("not one whole command", bytes);
    // The longest: PS of ten pages of eight bytes.
    if (bytes.size() > 2 + 80 + 1)
        fail("command longer than any the encoder takes", bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QStringList arguments;
    if (!input.isEmpty()) {
        for (const QByteArray &argument : input.split('\0'))
            arguments << QString::fromUtf8(argument);
    }

    const Invocation invocation = parseCommandLine(arguments);
    if (const auto *refusal = std::get_if<Refusal>(&invocation))
        checkOneLine(refusal->message);
    const auto *request = std::get_if<SendRequest>(&invocation);
    if (!request)
        return 0;
    const QDateTime now(QDate(2011, 6, 15), QTime(14, 37));
    for (const int modelIndex : {-1, 0, 1}) {
        for (const TextBytes form : {TextBytes::RdsCharset, TextBytes::Utf8}) {
            const auto planned = planCommand(request->command, {modelIndex, form, now, request->options.standardTime,
                                                                std::nullopt});
            if (const auto *refusal = std::get_if<Refusal>(&planned)) {
                checkOneLine(refusal->message);
                continue;
            }
            const CommandPlan &plan = std::get<CommandPlan>(planned);
            if (plan.commands.empty() || plan.commands.size() > 2)
                fail("a plan of no or too many commands", request->command.join(u' ').toUtf8());
            for (const TimedCommand &command : plan.commands)
                checkCommand(command.bytes);
        }
    }
    return 0;
}
