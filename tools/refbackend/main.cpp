// SPDX-License-Identifier: MIT
// refbackend --listen ADDRESS:PORT --data DIR
//
// Serves the backend endpoints from the files of DIR on ADDRESS:PORT (an
// IPv4 address; port 0 picks a free one). The first line on standard output
// is the address bound, ADDRESS:PORT; then one line per request follows.
// Problems with the data go to standard error and end the program with
// status 2. SIGINT or SIGTERM stop it.
#include "data_loader.h"
#include "endpoint_names.h"
#include "faults.h"
#include "http_server.h"
#include "request_log.h"
#include "service.h"
#include "traditional.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

#include <csignal>
#include <cstdio>
#include <thread>

using namespace nivora::refbackend;

namespace {

[[noreturn]] void die(const QString &message)
{
    std::fprintf(stderr, "refbackend: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    std::exit(2);
}

} // namespace

int main(int argc, char *argv[])
{
    // Signals are taken by one thread with sigwait(); every other thread,
    // the server's workers included, inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("refbackend"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Reference backend for the Nivora client (demo and tests)."));
    parser.addHelpOption();
    const QCommandLineOption listen(QStringLiteral("listen"), QStringLiteral("IPv4 address and port to listen on."),
        QStringLiteral("address:port"));
    const QCommandLineOption data(
        QStringLiteral("data"), QStringLiteral("Directory of the data files."), QStringLiteral("dir"));
    parser.addOption(listen);
    parser.addOption(data);
    parser.process(app);
    if (!parser.isSet(listen) || !parser.isSet(data))
        die(QStringLiteral("usage: refbackend --listen ADDRESS:PORT --data DIR"));

    static const QRegularExpression listenForm(QStringLiteral("^([0-9.]+):([0-9]{1,5})$"));
    const auto m = listenForm.match(parser.value(listen));
    const int port = m.hasMatch() ? m.captured(2).toInt() : -1;
    if (!m.hasMatch() || port > 65535)
        die(u"--listen " + parser.value(listen) + u": expected ADDRESS:PORT, e.g. 127.0.0.1:0");

    DataSet dataSet;
    QString error;
    if (!loadDataSet(parser.value(data), dataSet, error))
        die(error);
    FaultTable faults;
    if (!loadFaultsFile(QDir(dataSet.dir).filePath(QStringLiteral("faults.ini")), allEndpointNames(), faults, error))
        die(error);
    if (!nivora::traditionalAvailable())
        std::fprintf(stderr, "refbackend: no Traditional character table; _tw replies stay Simplified\n");

    RequestLog log;
    Service service(std::move(dataSet));
    HttpServer server(service, faults, log);
    const int bound = server.bind(m.captured(1), port, error);
    if (bound < 0)
        die(error);

    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        faults.shutdown();
        server.stop();
    });

    log.writeLine(m.captured(1) + u':' + QString::number(bound));
    const bool served = server.run();
    // Serving can also end without a signal (a failing listen socket):
    // wake the waiting thread the same way.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return served ? 0 : 1;
}
