#pragma once
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <vector>

// Acts on modal dialogs as they open: each step waits for a modal dialog of its type and runs
// once on it. Steps left over when the script ends are dropped.
class ModalScript {
public:
    ~ModalScript()
    {
        for (QTimer* t : m_timers)
            delete t;
    }
    template <typename Dialog>
    void when(std::function<void(Dialog&)> act)
    {
        auto* timer = new QTimer;
        m_timers.push_back(timer);
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, [timer, act, this] {
            auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            if (!dialog || (m_busy && m_busy != timer))
                return;
            timer->stop();
            ++ran;
            act(*dialog);
        });
        timer->start();
    }
    int ran = 0;

private:
    std::vector<QTimer*> m_timers;
    QTimer* m_busy = nullptr;
};
