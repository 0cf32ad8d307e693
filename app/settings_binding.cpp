/*
 * Ties each stored setting to its control through one table, so that showing and reading go by the
 * same pairs. bindings builds the table for a given form and settings object, with pointers to the
 * fields; show and read then pick the action by the control's type. showSettings goes through it
 * in the order of the settings' keys, and settingsShown reads every pair into a new object.
 */
#include "app/settings_binding.h"

#include "app/list_text.h"
#include "app/typing_limited_edit.h"
#include "app/unit1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTabWidget>
#include <variant>

namespace koltar {

namespace {

// Joins the lambdas into one visitor, from which std::visit picks by type. A control type without
// a lambda does not compile.
template <class... Ts>
struct overloaded : Ts... {
    using Ts::operator()...;
};

// A list whose stored text selects the matching entry, or clears the list.
struct SelectByEntry {
    QComboBox *list;
};
// The port box, which keeps a stored port that the machine does not list now.
struct StoredPort {
    PortBox *box;
};
// A list that shows the stored text and selects the entry equal to it, if any.
struct ListText {
    QComboBox *list;
};
// A tab control whose stored text is the caption of its current tab.
struct TabCaption {
    QTabWidget *tabs;
};
struct Text {
    QLineEdit *edit;
};
struct Tick {
    QCheckBox *box;
};
using Control = std::variant<SelectByEntry, StoredPort, ListText, TabCaption, Text, Tick>;
using Field = std::variant<QString *, bool *>;

// The field points into the settings object given to bindings, so a binding must not outlive it.
// The kind of pointer has to suit the control: bool for Tick, QString for the others.
struct Binding {
    Field field;
    Control control;
};

std::vector<Binding> bindings(const TForm1 &form, StationSettings &settings)
{
    std::vector<Binding> all {
        {&settings.port, StoredPort {form.ComboBox_ComPort}},
        {&settings.model, SelectByEntry {form.ComboBox_Device}},
        {&settings.psMode, TabCaption {form.PageControl_PS}},
        {&settings.psText, Text {form.Edit_Scrolling_PS}},
        {&settings.psRolling, Tick {form.CheckBox_PS_Rolling}},
        {&settings.rtText, Text {form.Edit_RT}},
        {&settings.ta, Tick {form.CheckBox_TA}},
        {&settings.tp, Tick {form.CheckBox_TP}},
        {&settings.ms, Tick {form.CheckBox_MS}},
        {&settings.di, ListText {form.ComboBox_DI}},
        {&settings.pt, ListText {form.ComboBox_PI}},
        {&settings.pi, Text {form.Edit_PI}},
        {&settings.ti, Tick {form.CheckBox_TI}},
        {&settings.afNumber, ListText {form.ComboBox_AF_Nb}},
        {&settings.afLocal, ListText {form.ComboBox_AF_Local}},
    };
    // The loops go by the sizes of the settings' arrays, so the form's arrays must be at least as
    // long.
    for (std::size_t page = 0; page < settings.psPages.size(); ++page)
        all.push_back({&settings.psPages[page], Text {form.Edit_PS_Page[page]}});
    for (std::size_t i = 0; i < settings.af.size(); ++i)
        all.push_back({&settings.af[i], ListText {form.ComboBox_AF[i]}});
    return all;
}

void show(const Control &control, const Field &field)
{
    // A lambda, not a value: for a Tick the field is a bool pointer, and getting a QString pointer
    // from it would throw.
    const auto text = [&] { return *std::get<QString *>(field); };
    std::visit(overloaded {
                   [&](const SelectByEntry &c) { selectByEntry(c.list, text()); },
                   [&](const StoredPort &c) { c.box->restorePort(text()); },
                   [&](const ListText &c) { setListText(c.list, text()); },
                   [&](const TabCaption &c) {
                       // A caption that no tab has selects the first tab.
                       int current = 0;
                       for (int tab = 0; tab < c.tabs->count(); ++tab) {
                           if (c.tabs->tabText(tab) == text())
                               current = tab;
                       }
                       c.tabs->setCurrentIndex(current);
                   },
                   [&](const Text &c) { c.edit->setText(text()); },
                   [&](const Tick &c) { c.box->setChecked(*std::get<bool *>(field)); },
               },
               control);
}

// The reverse of show. Lists give their current text, not their index, so a text that matches no
// entry is read back as it stands.
void read(const Control &control, const Field &field)
{
    std::visit(overloaded {
                   [&](const SelectByEntry &c) { *std::get<QString *>(field) = c.list->currentText(); },
                   [&](const StoredPort &c) { *std::get<QString *>(field) = c.box->currentText(); },
                   [&](const ListText &c) { *std::get<QString *>(field) = c.list->currentText(); },
                   [&](const TabCaption &c) {
                       *std::get<QString *>(field) = c.tabs->tabText(c.tabs->currentIndex());
                   },
                   [&](const Text &c) { *std::get<QString *>(field) = c.edit->text(); },
                   [&](const Tick &c) { *std::get<bool *>(field) = c.box->isChecked(); },
               },
               control);
}

} // namespace

void showSettings(TForm1 &form, const StationSettings &settings, std::size_t keyCount)
{
    // A copy, because the bindings need pointers to fields that can be written. The bindings and
    // the keys must both be built from this same object, or the comparison of pointers below would
    // match nothing.
    StationSettings shown = settings;
    const std::vector<Binding> controls = bindings(form, shown);
    const std::vector<SettingKey> keys = settingKeys(shown);
    // The keys lead, not the bindings, because order matters: a tick's handler sends at once, with
    // the port and texts that the controls hold by then. A keyCount beyond the table is cut to its
    // size.
    for (std::size_t i = 0; i < keyCount && i < keys.size(); ++i) {
        for (const Binding &binding : controls) {
            if (binding.field == keys[i].field)
                show(binding.control, binding.field);
        }
    }
}

// A field without a binding keeps its default value.
StationSettings settingsShown(const TForm1 &form)
{
    StationSettings settings;
    for (const Binding &binding : bindings(form, settings))
        read(binding.control, binding.field);
    return settings;
}

} // namespace koltar
