/*
 * Turns one command word and its arguments into the commands to send, or into a Refusal that says
 * why not. planCommand chooses a planner by the word; the planner checks the words, builds the
 * bytes and returns them as a CommandPlan, together with character replacements and notes for the
 * user. Texts pass through textWithin and frequencies through frequency, whose refusals are handed
 * on unchanged. The first problem found ends the planning, so a refusal never comes with part of a
 * plan. Nothing is kept between calls: model, character form and clock come in with PlanContext.
 */
#include "tools/send/command_plan.h"

#include "commands/command_texts.h"
#include "commands/model_limits.h"
#include "commands/ps_cycle.h"
#include "commands/value_tables.h"
#include "commands/clock_command.h"
#include "platform/printable_bytes.h"

#include <QStringBuilder>
#include <algorithm>
#include <optional>

namespace koltar {

namespace {

using namespace std::chrono_literals;
using Plan = std::variant<CommandPlan, Refusal>;

Refusal refuse(const QString &message)
{
    return {message};
}

// Index 0 gives the first entry and every other index, -1 for no model included, the second, so a
// message always has a model to name.
QString modelName(int modelIndex)
{
    return encoderModelEntries().at(modelIndex == 0 ? 0 : 1);
}

CommandPlan single(const QByteArray &command, std::vector<RdsReplacement> replacements = {})
{
    return {{{0ms, command}}, std::move(replacements), {}};
}

// A name as typed on a keyboard: the list writes its apostrophe as the typographic one.
QString typedForm(QString name)
{
    // The parameter is a copy, so the list's own entry keeps its typographic apostrophe.
    return name.replace(QChar(u'\u2019'), QLatin1Char('\''));
}

// An entry of `entries` by its index or its text ignoring case and the apostrophe's form.
// A code, or an entry's name; `otherNames` are names by code too, tried after the entries.
std::optional<int> listEntry(const QString &word, const QStringList &entries, const QStringList &otherNames = {})
{
    bool isNumber = false;
    const int code = word.toInt(&isNumber);
    // A word that reads as a number is settled here and never compared with names: in a list of 32
    // entries "31" gives 31, while "32" and "-1" give nothing.
    if (isNumber)
        return code >= 0 && code < entries.size() ? std::optional(code) : std::nullopt;
    // The position in either list is returned as the code, so both must be in code order. A name
    // found in both lists takes its code from the entries.
    for (const QStringList *names : {&entries, &otherNames}) {
        for (int i = 0; i < names->size(); ++i) {
            if (typedForm(names->at(i)).compare(typedForm(word), Qt::CaseInsensitive) == 0)
                return i;
        }
    }
    return std::nullopt;
}

Plan listCommand(const QStringList &words, const QString &what, const QStringList &entries,
                 QByteArray (*command)(int), const QStringList &otherNames = {})
{
    // The count includes the command word, so a name with a space in it has to arrive as one
    // quoted argument.
    if (words.size() != 2)
        return refuse(QStringLiteral("%1 takes one CODE or NAME").arg(words[0]));
    const auto index = listEntry(words[1], entries, otherNames);
    if (!index) {
        // One arg() call with several strings fills all places in a single pass, so a "%1" typed
        // by the user is shown as typed. That is why the number is made a string first.
        return refuse(QStringLiteral("%1 \"%2\": give a code 0 to %3 or one of: %4")
                          .arg(what, words[1], QString::number(entries.size() - 1),
                               entries.join(QStringLiteral(", "))));
    }
    return single(command(*index));
}

Plan piPlan(const QStringList &words)
{
    if (words.size() != 2)
        return refuse(QStringLiteral("pi takes one HEX code"));
    const QString &hex = words[1];
    // At most four digits keep the value within 16 bits. Each character is checked because toUInt
    // with base 16 would also take a prefix, as in "0x1F".
    bool isHex = !hex.isEmpty() && hex.size() <= 4;
    for (QChar c : hex)
        isHex = isHex && QStringLiteral("0123456789abcdefABCDEF").contains(c);
    if (!isHex)
        return refuse(QStringLiteral("PI \"%1\": give 1 to 4 hexadecimal digits (0-9, A-F)").arg(hex));
    // The value is compared, not the text, so "0", "00" and "0000" are all refused.
    if (hex.toUInt(nullptr, 16) == 0)
        return refuse(QStringLiteral("PI \"%1\": no station has the code 0000; receivers show nothing under it")
                          .arg(hex));
    // The digits are passed on as typed; neither their number nor their case is changed here.
    return single(piCommand(hex.toLatin1()));
}

Plan flagPlan(const QStringList &words, std::optional<bool> trafficProgramme)
{
    // The comparison is exact: "ON" or "1" is neither on nor off and is refused below.
    const bool on = words.size() == 2 && words[1] == QLatin1StringView("on");
    const bool off = words.size() == 2 && words[1] == QLatin1StringView("off");
    if (!on && !off)
        return refuse(QStringLiteral("%1 takes on or off").arg(words[0]));
    // The command's name is the word in capitals, "ta" giving "TA". The pointer is into a
    // temporary that lives only to the end of this statement, so flagCommand must not keep it.
    CommandPlan plan = single(flagCommand(words[0].toUpper().toLatin1().constData(), on));
    // An empty optional does not equal false, so the note appears only when TP is known to be off,
    // not when nothing is known of it.
    if (on && words[0] == QLatin1StringView("ta") && trafficProgramme == false) {
        plan.notes << QStringLiteral("TA on while TP is off (as the settings file has it): receivers "
                                     "read it as another station's traffic announcement; send tp on "
                                     "for this station's own");
    }
    return plan;
}

Plan noArgumentPlan(const QStringList &words, const QByteArray &command)
{
    // The command word itself is always there, so any other size means that words[1] exists for
    // the message.
    if (words.size() != 1)
        return refuse(QStringLiteral("%1 takes no argument, not \"%2\"").arg(words[0], words[1]));
    return single(command);
}

Plan tiPlan(const QStringList &words, const PlanContext &context)
{
    // The word count is checked inside noArgumentPlan; after a refusal get_if gives null, and the
    // refusal is returned without a note.
    Plan plan = noArgumentPlan(words, clockTimeCommand(context.now, context.standardTime));
    auto *planned = std::get_if<CommandPlan>(&plan);
    if (planned && context.standardTime) {
        if (const auto note = standardTimeNote(context.now))
            planned->notes << *note;
    }
    return plan;
}

// Text as bytes; refused when it holds a control character or is longer than `limit`.
std::variant<EncodedText, Refusal> textWithin(const QString &what, const QString &text, int limit,
                                              TextBytes form, const QString &limitHolder,
                                              EncodedText (*encode)(const QString &, TextBytes) = encodeText)
{
    // The text is checked before it is encoded, so the message can give the character as it was
    // typed: a tab is shown as U+0009.
    if (const QChar control = firstControlCharacter(text); !control.isNull()) {
        const QString code =
            QString::number(control.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'));
        return refuse(QStringLiteral("%1 \"%2\": holds a control character (U+%3)")
                          .arg(what, text, code));
    }
    // The limit counts encoded bytes, not characters: in UTF-8 an "é" takes two. A text of exactly
    // `limit` bytes still passes.
    EncodedText encoded = encode(text, form);
    if (encoded.bytes.size() > limit) {
        return refuse(QStringLiteral("%1 \"%2\": %3 bytes, %4 takes at most %5")
                          .arg(what, text, QString::number(encoded.bytes.size()), limitHolder,
                               QString::number(limit)));
    }
    return encoded;
}

Plan rtPlan(const QStringList &words, TextBytes form)
{
    if (words.size() != 2)
        return refuse(QStringLiteral("rt takes one TEXT (quote it)"));
    // Nothing here refuses an empty TEXT, unlike in psPlan.
    auto text = textWithin(QStringLiteral("RT"), words[1], radiotextBytes, form,
                           QStringLiteral("the radiotext"), encodeRadiotext);
    if (auto *refusal = std::get_if<Refusal>(&text))
        return *refusal;
    auto &encoded = std::get<EncodedText>(text);
    // Bytes and replacements are separate members, so moving the one leaves the other intact
    // whichever argument is evaluated first.
    return single(rtCommand(encoded.bytes), std::move(encoded.replacements));
}

std::optional<int> speedIndex(const QString &seconds)
{
    QString decimal = seconds;
    // A decimal comma is accepted: "1,5" becomes "1.5" and matches the entry "1.5 sec" once its
    // unit is cut off. The match is by text, so "1.50" finds nothing.
    decimal.replace(QLatin1Char(','), QLatin1Char('.'));
    const QStringList entries = psSpeedEntries();
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].chopped(QStringLiteral(" sec").size()) == decimal)
            return i;
    }
    return std::nullopt;
}

Plan psPlan(const QStringList &words, int modelIndex, TextBytes form)
{
    QStringList texts;
    // An index into psSpeedEntries, not seconds: without --speed the first entry applies.
    int speed = 0;
    bool rolling = false;
    bool paged = false;
    bool optionsEnded = false;
    for (qsizetype i = 1; i < words.size(); ++i) {
        // Options may stand before, between or after the texts. Only the first "--" is dropped; a
        // second one is a text, as is any unknown word such as "--fast".
        if (optionsEnded) {
            texts << words[i];
        } else if (words[i] == QLatin1StringView("--")) {
            optionsEnded = true;
        } else if (words[i] == QLatin1StringView("--rolling")) {
            rolling = true;
        } else if (words[i] == QLatin1StringView("--pages")) {
            paged = true;
        } else if (words[i] == QLatin1StringView("--speed")) {
            // The bound is tested before the next word is read, so a --speed at the very end is
            // refused with an empty value in the message.
            const auto index = i + 1 < words.size() ? speedIndex(words[i + 1]) : std::nullopt;
            if (!index) {
                return refuse(QStringLiteral("PS speed \"%1\": give one of 1, 1.5, 2, 2.5, 3, "
                                             "3.5, 4, 4.5, 5 (seconds)")
                                  .arg(i + 1 < words.size() ? words[i + 1] : QString()));
            }
            speed = *index;
            // Steps over the value, which would otherwise be taken as a text.
            ++i;
        } else {
            texts << words[i];
        }
    }
    const ModelLimits limits = modelLimits(modelIndex);
    const QString model = modelName(modelIndex);
    CommandPlan plan;
    QByteArray psCommand;
    // The rolling form keeps this step too; only pages change it.
    PsStep step = PsStep::Scrolling;
    if (paged) {
        if (rolling)
            return refuse(QStringLiteral("ps: --rolling and --pages exclude each other"));
        if (texts.isEmpty() || texts.size() > limits.psPages) {
            return refuse(QStringLiteral("%1 PS pages: %2 takes 1 to %3")
                              .arg(QString::number(texts.size()), model,
                                   QString::number(limits.psPages)));
        }
        // Ten places whatever the model, so psPages must not exceed 10. Places beyond the given
        // texts stay empty.
        std::array<QByteArray, 10> pages;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            // With empty pages refused, an empty place in the array can only mean a page that was
            // not given.
            if (texts[i].isEmpty())
                return refuse(QStringLiteral("PS page %1 is empty: give 1 to 8 characters").arg(i + 1));
            auto page = textWithin(QStringLiteral("PS page %1").arg(i + 1), texts[i], psPageBytes,
                                   form, QStringLiteral("a page"));
            if (auto *refusal = std::get_if<Refusal>(&page))
                return *refusal;
            auto &encoded = std::get<EncodedText>(page);
            pages[static_cast<std::size_t>(i)] = encoded.bytes;
            // The pages are one text: each replacement is reported once.
            addReplacements(plan.replacements, encoded.replacements);
        }
        psCommand = psPagedCommand(psPagesAsSent(pages, form));
        step = PsStep::Paged;
    } else {
        if (texts.size() != 1)
            return refuse(QStringLiteral("ps takes one TEXT (quote it), or --pages PAGE..."));
        // The form decides the limit, and the message below names it, so that the user sees which
        // limit applied.
        const int limit = rolling ? limits.rollingPsBytes : limits.scrollingPsBytes;
        if (texts[0].isEmpty())
            return refuse(QStringLiteral("PS is empty: give 1 to %1 characters").arg(limit));
        auto text = textWithin(QStringLiteral("PS"), texts[0], limit, form,
                               model + (rolling ? QStringLiteral(" in rolling form") : QString()));
        if (auto *refusal = std::get_if<Refusal>(&text))
            return *refusal;
        auto &encoded = std::get<EncodedText>(text);
        psCommand = rolling ? psRollingCommand(encoded.bytes, form) : psScrollingCommand(encoded.bytes);
        plan.replacements = std::move(encoded.replacements);
    }
    plan.commands = psCycle(psCommand, DsSetting {speed, step});
    return plan;
}

std::variant<int, Refusal> frequency(const QString &megahertz)
{
    // Three outcomes: no value for an unusable frequency, 0, or a usable code. The test for 0 has
    // to come first, since an optional holding 0 also passes the plain test.
    const auto code = frequencyCode(megahertz);
    // Code 0 is no RDS frequency: receivers drop a list that holds it.
    if (code == 0)
        return refuse(QStringLiteral("frequency \"%1\": 87.5 MHz has no AF code; 87.6 to 107.9")
                          .arg(megahertz));
    if (code)
        return *code;
    return refuse(QStringLiteral("frequency \"%1\": give 87.6 to 107.9 MHz in steps of 0.1 "
                                 "(\".\" or \",\" as decimal separator)")
                      .arg(megahertz));
}

Plan afPlan(const QStringList &words, int modelIndex)
{
    const ModelLimits limits = modelLimits(modelIndex);
    // Tested before the words are read, so such a model refuses "af off" as well.
    if (limits.alternativeFrequencies == 0)
        return refuse(QStringLiteral("%1 takes no AF list").arg(modelName(modelIndex)));
    std::optional<QString> local;
    QStringList alternatives;
    bool optionsEnded = false;
    // --local takes the word after it, whatever it is, by moving the index on; given twice, the
    // last one counts.
    for (qsizetype i = 1; i < words.size(); ++i) {
        if (!optionsEnded && words[i] == QLatin1StringView("--"))
            optionsEnded = true;
        else if (optionsEnded || words[i] != QLatin1StringView("--local"))
            alternatives << words[i];
        else if (++i < words.size())
            local = words[i];
        else
            return refuse(QStringLiteral("af --local needs a frequency in MHz"));
    }
    // value(0) gives an empty string for an empty list, so a bare "af" needs no test of its own
    // here.
    if (alternatives.value(0) == QLatin1StringView("off")) {
        if (alternatives.size() > 1 || local) {
            return refuse(QStringLiteral("af off takes nothing else, not \"%1\"")
                              .arg(local ? QStringLiteral("--local") : alternatives[1]));
        }
        return single(afCommand(0, {}));
    }
    // The station's own frequency alone is a list of one, as "af 98.0" is.
    if (local && alternatives.isEmpty()) {
        alternatives << *local;
        local.reset();
    }
    // A lone --local has been moved into the list above, so only a bare "af" gets here, and it
    // sends the same as "af off".
    if (alternatives.isEmpty())
        return single(afCommand(0, {}));
    // Without --local the first frequency takes the local place: receivers wait for
    // as many frequencies as the count announces, so no place may hold the filler.
    const qsizetype mostAlternatives = limits.alternativeFrequencies + (local ? 0 : 1);
    // Either way the same total is allowed: with a limit of 5, --local and five others make six,
    // and so do six frequencies without --local.
    if (alternatives.size() > mostAlternatives) {
        return refuse(local ? QStringLiteral("%1 alternative frequencies: %2 takes at most %3")
                                  .arg(QString::number(alternatives.size()), modelName(modelIndex),
                                       QString::number(limits.alternativeFrequencies))
                            : QStringLiteral("%1 frequencies: %2 takes at most %3, the first "
                                             "in the local place")
                                  .arg(QString::number(alternatives.size()), modelName(modelIndex),
                                       QString::number(mostAlternatives)));
    }
    // Added only after the count check, which leaves the local frequency out.
    if (local)
        alternatives.prepend(*local);
    std::vector<int> codes;
    // Codes are compared rather than texts, so "98.0" and "98,0" count as the same frequency. The
    // local one is in the list by now, so repeating it is refused too.
    for (const QString &megahertz : alternatives) {
        const auto code = frequency(megahertz);
        if (const auto *refusal = std::get_if<Refusal>(&code))
            return *refusal;
        // Receivers take a frequency twice as a list gone wrong.
        if (std::find(codes.begin(), codes.end(), std::get<int>(code)) != codes.end())
            return refuse(QStringLiteral("frequency \"%1\" is given twice: each frequency once").arg(megahertz));
        codes.push_back(std::get<int>(code));
    }
    return single(afListCommand(codes));
}

} // namespace

// `arguments` must not be empty, as its first word is read unchecked. Command words are matched
// exactly, so "PS" is unknown.
std::variant<CommandPlan, Refusal> planCommand(const QStringList &arguments, const PlanContext &context)
{
    const QString &verb = arguments.front();
    // ps and af get the words untouched because they look for "--" themselves.
    if (verb == QLatin1StringView("ps"))
        return psPlan(arguments, context.modelIndex, context.form);
    if (verb == QLatin1StringView("af"))
        return afPlan(arguments, context.modelIndex);
    // The other commands have no options: a "--" among their words only ends the common ones.
    QStringList words = arguments;
    // The search starts after the command word, and -1 for not found fails the test. Only the
    // first "--" goes: "rt -- --" sends the text "--".
    if (const qsizetype endOfOptions = words.indexOf(QStringLiteral("--"), 1); endOfOptions > 0)
        words.removeAt(endOfOptions);
    if (verb == QLatin1StringView("rt"))
        return rtPlan(words, context.form);
    if (verb == QLatin1StringView("pi"))
        return piPlan(words);
    if (verb == QLatin1StringView("pt"))
        return listCommand(words, QStringLiteral("programme type"), programmeTypeEntries(context.programmeTypes),
                           ptCommand, context.programmeTypes == ProgrammeTypeNames::Rds ? programmeTypeStandardNames()
                                                                                        : QStringList());
    if (verb == QLatin1StringView("di"))
        return listCommand(words, QStringLiteral("DI"), decoderIdEntries(), diCommand);
    // All three get the stored TP, but flagPlan looks at it for ta alone.
    if (verb == QLatin1StringView("ta") || verb == QLatin1StringView("tp") ||
        verb == QLatin1StringView("ms"))
        return flagPlan(words, context.trafficProgramme);
    if (verb == QLatin1StringView("ti"))
        return tiPlan(words, context);
    if (verb == QLatin1StringView("store"))
        return noArgumentPlan(words, storeMemoryCommand());
    if (verb == QLatin1StringView("recall"))
        return noArgumentPlan(words, recallMemoryCommand());
    return refuse(QStringLiteral("unknown command \"%1\" (try --help)").arg(verb));
}

} // namespace koltar
