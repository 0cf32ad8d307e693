// Start-up of the real panel to its window being shown, with peak memory,
// against a window of the same number and kinds of controls with nothing in
// them. Each start is a fresh process (fork and exec of this program).
//
//   startup_bench [runs]        prints medians; runs on the offscreen platform

#include "app/unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The order of the fields is also the order of the text passed between processes: runPanel prints
// them so, and main fills them by position from argv[2] to argv[9].
struct Counts {
    int labels, edits, lists, buttons, boxes, groups, tabs, frames;
};

// findChildren searches the whole tree below the window and also matches subclasses of Control.
// QLabel derives from QFrame, so counting frames this way would take in the labels too.
template <typename Control>
int count(const QWidget &window)
{
    return static_cast<int>(window.findChildren<Control *>().size());
}

Counts countControls(const QWidget &window)
{
    // A list's own line edit is part of the list, not a control of its own.
    const int lists = count<QComboBox>(window);
    // Each list is taken to be editable, with one line edit inside: 10 line edits found beside 4
    // lists leave 6 edits.
    return {count<QLabel>(window), count<QLineEdit>(window) - lists, lists,
            count<QPushButton>(window), count<QCheckBox>(window), count<QGroupBox>(window),
            count<QTabWidget>(window),
            1}; // the TI indicator, the one plain frame
}

void reportShown(QWidget &window)
{
    window.show();
    QApplication::processEvents();
    // startChild stops its clock on this word. Standard output is a pipe there and so fully
    // buffered, hence the flush: without it the word would leave only at exit.
    std::fputs("shown\n", stdout);
    std::fflush(stdout);
}

int runPanel(int argc, char **argv)
{
    QApplication application(argc, argv);
    QTemporaryDir dir;
    TForm1::Environment environment = TForm1::defaultEnvironment();
    // A fresh settings file and an empty port list keep the start independent of the user's
    // settings and the machine's ports.
    environment.settingsPath = dir.filePath(QStringLiteral("koltar.ini"));
    environment.listSerialPorts = [] { return QStringList(); };
    TForm1 window(environment);
    if (!window.FormCreate())
        return 1;
    const Counts c = countControls(window);
    // The counts go to standard error because standard output carries the "shown" mark. main picks
    // them up as the last line there.
    std::fprintf(stderr, "%d %d %d %d %d %d %d %d\n", c.labels, c.edits, c.lists, c.buttons,
                 c.boxes, c.groups, c.tabs, c.frames);
    reportShown(window);
    return 0;
}

int runPlain(int argc, char **argv, const Counts &c)
{
    QApplication application(argc, argv);
    QWidget window;
    window.resize(620, 528);
    auto *tabs = new QTabWidget(&window);
    // One tab widget already exists above, so 3 tabs add 2 here.
    for (int i = 0; i < c.tabs - 1; ++i)
        new QTabWidget(&window);
    tabs->addTab(new QWidget, QStringLiteral("One"));
    tabs->addTab(new QWidget, QStringLiteral("Two"));
    for (int i = 0; i < c.groups; ++i)
        new QGroupBox(&window);
    for (int i = 0; i < c.labels; ++i)
        new QLabel(&window);
    for (int i = 0; i < c.edits; ++i)
        new QLineEdit(&window);
    // Making a list editable creates its inner line edit, the one countControls left out of the
    // edits.
    for (int i = 0; i < c.lists; ++i)
        (new QComboBox(&window))->setEditable(true);
    for (int i = 0; i < c.buttons; ++i)
        new QPushButton(&window);
    for (int i = 0; i < c.boxes; ++i)
        new QCheckBox(&window);
    for (int i = 0; i < c.frames; ++i)
        new QFrame(&window);
    reportShown(window);
    return 0;
}

struct Start {
    double milliseconds;
    long peakKilobytes;
    std::string errors;
};

// Starts this program with `arguments`, timing it from fork to "shown".
Start startChild(const char *self, const std::vector<std::string> &arguments)
{
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0)
        std::exit(2);
    const auto begin = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        std::vector<char *> argv {const_cast<char *>(self)};
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::execv(self, argv.data());
        // Reached only when execv fails. _Exit skips the exit handlers copied from the parent, and
        // the non-zero status makes the parent report a failed child.
        std::_Exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    char buffer[64] = {};
    // Blocks until the child prints or its end of the pipe closes. The parent has closed its own
    // copies of the write ends, so a child that dies early gives 0 here instead of a hang. The
    // spare byte keeps the buffer terminated.
    const ssize_t n = ::read(out[0], buffer, sizeof buffer - 1);
    const auto shown = std::chrono::steady_clock::now();
    std::string errors;
    char chunk[4096];
    // Reads until the child closes standard error, normally at its exit. Doing this before wait4
    // keeps a child with much to say from blocking on a full pipe while the parent waits for it.
    for (ssize_t got; (got = ::read(err[0], chunk, sizeof chunk)) > 0;)
        errors.append(chunk, static_cast<std::size_t>(got));
    int status = 0;
    // wait4 fills this for the one child, so each start gets its own peak; Linux gives ru_maxrss
    // in KiB.
    rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    ::close(out[0]);
    ::close(err[0]);
    if (n <= 0 || std::strncmp(buffer, "shown", 5) != 0 || status != 0) {
        std::fprintf(stderr, "child failed: %s\n", errors.c_str());
        std::exit(1);
    }
    return {std::chrono::duration<double, std::milli>(shown - begin).count(), usage.ru_maxrss, errors};
}

// Takes the upper middle value: index 7 of 15, index 2 of 4. Needs at least one value, which main
// ensures by running at least once.
template <typename T>
T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    // The children come back in through main with these words as their first argument. Passing an
    // argument count of 1 keeps the words and numbers from QApplication.
    if (argc >= 2 && std::strcmp(argv[1], "panel") == 0)
        return runPanel(1, argv);
    if (argc >= 10 && std::strcmp(argv[1], "plain") == 0) {
        const Counts c {std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                        std::atoi(argv[6]), std::atoi(argv[7]), std::atoi(argv[8]), std::atoi(argv[9])};
        return runPlain(1, argv, c);
    }
    // Text that is no number reads as 0 and so becomes one run.
    const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 15;
    // readlink adds no terminator: the zeroed buffer and the byte held back supply it.
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return 2;

    std::vector<double> panelTimes, plainTimes;
    std::vector<long> panelPeaks, plainPeaks;
    std::string counts;
    for (int run = 0; run < runs; ++run) {
        const Start panel = startChild(self, {"panel"});
        // Keeps only the last line, dropping any warnings before it. The search starts ahead of
        // the final newline: in "warn\n5 2\n", 9 characters long, it starts at 7, finds the
        // newline at 4 and keeps "5 2\n". With no earlier newline, npos + 1 is 0 and the whole
        // text stays.
        counts = panel.errors.substr(panel.errors.find_last_of('\n', panel.errors.size() - 2) + 1);
        std::vector<std::string> plainArguments {"plain"};
        char *cursor = counts.data();
        // strtol moves the cursor past each number it reads, so eight calls walk through the line
        // in order.
        for (int i = 0; i < 8; ++i)
            plainArguments.push_back(std::to_string(std::strtol(cursor, &cursor, 10)));
        const Start plain = startChild(self, plainArguments);
        panelTimes.push_back(panel.milliseconds);
        panelPeaks.push_back(panel.peakKilobytes);
        plainTimes.push_back(plain.milliseconds);
        plainPeaks.push_back(plain.peakKilobytes);
    }
    // No newline in the format, as the counts still end with their own.
    std::printf("controls (labels edits lists buttons checkboxes groups tabs frames): %s", counts.c_str());
    std::printf("panel: start-up to shown %.1f ms median, peak memory %ld KiB median (%d runs)\n",
                median(panelTimes), median(panelPeaks), runs);
    std::printf("plain window of the same controls: %.1f ms median, peak memory %ld KiB median\n",
                median(plainTimes), median(plainPeaks));
    // Above 1 the panel is the slower or larger. The peaks are whole numbers, so without the casts
    // the division would drop the fraction.
    std::printf("ratio: time %.2fx, memory %.2fx\n", median(panelTimes) / median(plainTimes),
                double(median(panelPeaks)) / double(median(plainPeaks)));
    return 0;
}
