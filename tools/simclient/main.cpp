// ravlin-simclient: one simulated examinee, or --load N of them at once.
//   ravlin-simclient --port 32201 --number 1001 --password 123456 [--speed 60] [--errors 0.02]
//   ravlin-simclient --port 32201 --load 5 --numbers 1001-1005 --password 123456
#include "simclient/SimClient.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

// Turns the command line into one set of examinee options, then either runs a single examinee or
// copies the set for N of them and runs those together. Both ways record into the same LatencyLog,
// but only load mode prints it. The exit code tells a script the outcome: 0 when the single result
// was stored or the load run had no errors, otherwise 1.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated typing clients for the exam server."));
    parser.addHelpOption();
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Server address."), QStringLiteral("host"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Server port."), QStringLiteral("port"), QStringLiteral("32201"));
    const QCommandLineOption number(QStringLiteral("number"), QStringLiteral("Examinee number."), QStringLiteral("number"));
    const QCommandLineOption numbers(QStringLiteral("numbers"), QStringLiteral("Range of examinee numbers, e.g. 1001-1500."), QStringLiteral("range"));
    const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("Examinee password."), QStringLiteral("password"));
    const QCommandLineOption speed(QStringLiteral("speed"), QStringLiteral("Characters per minute."), QStringLiteral("cpm"), QStringLiteral("60"));
    const QCommandLineOption errors(QStringLiteral("errors"), QStringLiteral("Error rate, 0..1."), QStringLiteral("rate"), QStringLiteral("0.02"));
    const QCommandLineOption stop(QStringLiteral("stop"), QStringLiteral("Share of the article typed, 0..1."), QStringLiteral("fraction"), QStringLiteral("1"));
    const QCommandLineOption heartbeats(QStringLiteral("heartbeats"), QStringLiteral("Heartbeats while typing."), QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption interval(QStringLiteral("interval-ms"), QStringLiteral("Pause before each heartbeat (compressed time)."), QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption practice(QStringLiteral("practice"), QStringLiteral("Practice instead of the exam."));
    const QCommandLineOption load(QStringLiteral("load"), QStringLiteral("Run N clients at once."), QStringLiteral("n"));
    parser.addOptions({host, port, number, numbers, password, speed, errors, stop, heartbeats, interval, practice, load});
    // Needs the options registered first. For --help or an unknown option it ends the process
    // itself, so no client starts.
    parser.process(app);

    simclient::ExamineeOptions base;
    base.password = parser.value(password);
    base.exam = !parser.isSet(practice);
    // Defaults are declared as text, so an omitted option takes the same conversion as a given
    // one: without --heartbeats, "3" becomes 3.
    base.heartbeats = parser.value(heartbeats).toInt();
    base.heartbeatInterval = std::chrono::milliseconds(parser.value(interval).toInt());
    base.typing.charsPerMinute = parser.value(speed).toDouble();
    base.typing.errorRate = parser.value(errors).toDouble();
    base.typing.stopFraction = parser.value(stop).toDouble();
    simclient::LatencyLog log;
    const std::string server = parser.value(host).toStdString();
    const int serverPort = parser.value(port).toInt();

    // The presence of --load picks the mode, whatever its value. --number is read only without it,
    // --numbers only with it.
    if (!parser.isSet(load)) {
        base.number = parser.value(number);
        const simclient::Outcome o = simclient::RunExaminee(server, serverPort, base, &log);
        // Success means a stored result; a login alone is not enough. The error goes to standard
        // error, which leaves standard output to the JSON.
        if (!o.stored) {
            std::fprintf(stderr, "%s\n", qPrintable(o.error));
            return 1;
        }
        std::printf("%s\n", o.result.dump(2).c_str());
        return 0;
    }
    // Only the part before the dash is used, and --load sets how many run: 1001-1005 with --load 3
    // gives 1001, 1002 and 1003.
    const QStringList range = parser.value(numbers).split(u'-');
    const int first = range.value(0).toInt();
    const int clients = parser.value(load).toInt();
    std::vector<simclient::ExamineeOptions> examinees;
    for (int i = 0; i < clients; ++i) {
        // Each copy keeps the shared password, typing and heartbeat settings; only number,
        // computer and seed differ. The seed depends on position alone, so repeating a command
        // repeats its seeds.
        simclient::ExamineeOptions o = base;
        o.number = QString::number(first + i);
        o.computer = QStringLiteral("SIM-%1").arg(i + 1);
        o.seed = static_cast<unsigned>(i + 1);
        examinees.push_back(o);
    }
    const simclient::LoadReport r = simclient::RunLoad(server, serverPort, examinees, &log);
    std::printf("clients %d, logins %d, results stored %d, errors %d, %.2f s\n", r.clients, r.logins, r.stored, r.errors, r.seconds);
    for (const QString& e : r.errorSamples)
        std::printf("  error: %s\n", qPrintable(e));
    // Read after RunLoad returns its report. Percentiles are passed on a 0 to 100 scale, not as
    // fractions.
    for (const std::string& kind : log.kinds())
        std::printf("%-10s n=%zu p50=%.2f ms p99=%.2f ms\n", kind.c_str(), log.count(kind), log.percentile(kind, 50),
                    log.percentile(kind, 99));
    return r.errors == 0 ? 0 : 1;
}
