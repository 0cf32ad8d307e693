/*
 * Lists the window's stored settings as rows, each with two names and the control that holds the
 * value. The rows are put together in three steps, with the numbered pages and frequencies added
 * by loops, and their sequence in the vector is the order of load and save.
 */
#include "app/settings_table.h"

#include "app/unit1.h"

std::vector<SettingsRow> settingsTable(TForm1 &form)
{
    using namespace settings_form;
    std::vector<SettingsRow> rows {
        {"Serial", "Port", SelectByEntry {form.ComboBox_ComPort}},
        {"Device", "Type", SelectByEntry {form.ComboBox_Device}},
        {"PS", "Mode", TabCaption {form.PageControl_PS}},
        {"PS", "Text", Text {form.Edit_Scrolling_PS}},
    };
    // Ten names for the pages, indexed by page: Edit_PS_Page must not be longer.
    static const char *const pageKeys[] = {"Page1", "Page2", "Page3", "Page4", "Page5",
                                           "Page6", "Page7", "Page8", "Page9", "Page10"};
    for (std::size_t page = 0; page < form.Edit_PS_Page.size(); ++page)
        rows.push_back({"PS", pageKeys[page], Text {form.Edit_PS_Page[page]}});
    // Appended after the pages, so RollingMode follows Page10 and the remaining settings come
    // after it.
    rows.insert(rows.end(), {
        {"PS", "RollingMode", Tick {form.CheckBox_PS_Rolling}},
        {"RT", "Text", Text {form.Edit_RT}},
        {"TA", "Enable", Tick {form.CheckBox_TA}},
        {"TP", "Enable", Tick {form.CheckBox_TP}},
        {"MS", "Enable", Tick {form.CheckBox_MS}},
        {"DI", "Value", ListText {form.ComboBox_DI}},
        // Older files hold entry 15 under its misspelt name.
        {"PT", "Value", ListText {form.ComboBox_PI, "ther Music", "Other Music"}},
        {"PI", "Text", Text {form.Edit_PI}},
        {"TI", "Enable", Tick {form.CheckBox_TI}},
        {"AF", "Number", ListText {form.ComboBox_AF_Nb}},
        {"AF", "Local", ListText {form.ComboBox_AF_Local}},
    });
    // Index 0 goes under "AF1"; six names, so ComboBox_AF must not hold more than six lists.
    static const char *const afKeys[] = {"AF1", "AF2", "AF3", "AF4", "AF5", "AF6"};
    for (std::size_t i = 0; i < form.ComboBox_AF.size(); ++i)
        rows.push_back({"AF", afKeys[i], ListText {form.ComboBox_AF[i]}});
    return rows;
}
