#include "app/wdRunOnce.h"

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMainWindow>
#include <QWidget>
#include <cstdio>
#include <QFileInfo>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Only an instance of the same user is obeyed or asked: the peer's uid is checked on the socket.
bool sameUser(const QLocalSocket& socket)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
           peer.uid == ::getuid();
}

QLocalServer* g_server = nullptr;
QString g_name;

constexpr int kTimeoutMs = 1000;
constexpr char kRaiseRequest[] = "restore\n";

// The window a person would expect to see: the top modal dialog, else the active or any
// visible top-level window.
QWidget* frontMostWindow()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isWindow())
            return w;
    return nullptr;
}

void bringUp(QWidget* w)
{
    w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    w->show();
    w->raise();
    w->activateWindow();
}

} // namespace

QString BringConsoleForward()
{
    QWidget* front = frontMostWindow();
    // The main window first (a dialog in front of a minimised one would float alone), then
    // whatever is in front of it.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) && w->isVisible() && w != front) {
            bringUp(w);
            break;
        }
    if (!front)
        return {};
    bringUp(front);
    return front->windowTitle();
}

namespace {

void serveRaiseRequest(QLocalSocket* socket)
{
    if (!sameUser(*socket)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
        if (!socket->canReadLine())
            return;
        socket->readAll();
        const QString title = BringConsoleForward();
        socket->write(title.toUtf8() + '\n');
        socket->flush();
        socket->disconnectFromServer();
    });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
}

} // namespace

QString RunOnceDisplayKey()
{
    QString display = qEnvironmentVariable("DISPLAY");
    if (!display.isEmpty()) {
        // ":0" and ":0.1" are one display (one desktop session): the screen number is dropped.
        const qsizetype colon = display.lastIndexOf(u':');
        const qsizetype dot = display.indexOf(u'.', colon < 0 ? 0 : colon);
        if (dot > colon && colon >= 0)
            display.truncate(dot);
        display.prepend(QStringLiteral("x11"));
    } else if (!(display = qEnvironmentVariable("WAYLAND_DISPLAY")).isEmpty()) {
        display.prepend(QStringLiteral("wayland-"));
    } else {
        display = QStringLiteral("nodisplay");
    }
    for (QChar& c : display)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'.')
            c = u'_';
    return display;
}

void InitRunOnce()
{
    // One console per user and display: the user's own runtime folder where there is one; else
    // the shared temp folder, named with the uid.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString display = RunOnceDisplayKey();
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir() && QFileInfo(runtime).isWritable())
        g_name = QStringLiteral("%1/%2-%3").arg(runtime, QLatin1String(kRunOnceGuid), display);
    else
        g_name = QStringLiteral("%1-%2-%3").arg(QLatin1String(kRunOnceGuid)).arg(::getuid()).arg(display);
}

bool IsAlreadyRunning()
{
    if (g_name.isEmpty())
        return false;
    QLocalSocket probe;
    probe.connectToServer(g_name);
    if (probe.waitForConnected(kTimeoutMs) && sameUser(probe)) {
        probe.write(kRaiseRequest);
        probe.flush();
        QByteArray answer;
        while (!answer.contains('\n') && probe.waitForReadyRead(kTimeoutMs))
            answer += probe.readAll();
        std::printf("The console is already running; brought its window \"%s\" to the front.\n",
                    answer.trimmed().constData());
        std::fflush(stdout);
        return true;
    }
    // Nobody answers: whatever socket file is there belongs to an instance that died.
    QLocalServer::removeServer(g_name);
    g_server = new QLocalServer();
    g_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!g_server->listen(g_name)) {
        delete g_server; // run without the guard
        g_server = nullptr;
        return false;
    }
    QObject::connect(g_server, &QLocalServer::newConnection, g_server, [] {
        while (QLocalSocket* socket = g_server->nextPendingConnection())
            serveRaiseRequest(socket);
    });
    return false;
}

void DoneRunOnce()
{
    if (g_server) {
        g_server->close();
        delete g_server;
        g_server = nullptr;
    }
}
