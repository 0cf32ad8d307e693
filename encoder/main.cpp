// koltar-encoder: a virtual KOLTAR RDS encoder on a pseudo-terminal, with a
// window that shows what listeners see, or headless with a JSON log.

#include "encoder/core/encoder_program.h"
#include "encoder/core/program_options.h"
#include "encoder/window/encoder_window.h"
#include "koltar_version.h"
#include "platform/stop_signals.h"

#include <QApplication>
#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    using namespace koltar::encoder;
    // Before the window's toolkit starts threads of its own, so that none of them takes a
    // stop signal: a stop ends the event loop and the normal clean-up runs (the port link goes).
    koltar::StopSignals::blockInThisThread();
    std::unique_ptr<QCoreApplication> app;
    if (needsDisplay(argc, argv))
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("koltar-encoder"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KOLTAR_VERSION));
    const ProgramOptions options = readProgramOptions(*app);

    std::unique_ptr<EncoderProgram> program;
    try {
        program = std::make_unique<EncoderProgram>(options);
    } catch (const StartFailure &failure) {
        std::fprintf(stderr, "koltar-encoder: %s\n", failure.what());
        return failure.exitStatus();
    }

    std::unique_ptr<EncoderWindow> window;
    if (options.headless) {
        program->logAsJsonLines(*app);
    } else {
        window = std::make_unique<EncoderWindow>(
            EncoderWindowSetup {program->portPath(), options.linkPath, options.eepromPath},
            program->transmitter());
        QObject::connect(&program->encoder(), &VirtualEncoder::logged, window.get(),
                         &EncoderWindow::addLogEntry);
        window->show();
    }
    koltar::StopSignals stopSignals;
    QObject::connect(&stopSignals, &koltar::StopSignals::stopRequested, app.get(), &QCoreApplication::quit);

    program->powerOn();
    return app->exec();
}
