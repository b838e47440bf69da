#pragma once
#include <QImage>
#include <QStringList>
#include <QToolButton>
#include <QWidget>

// The window's tool buttons that have a picture, and the captions of those whose picture
// another of them already has: a window's commands should look apart.
struct CommandPictures {
    int pictured = 0;
    QStringList lookAlike;
};

inline CommandPictures commandPictures(const QWidget& window)
{
    CommandPictures out;
    QList<QImage> seen;
    for (const QToolButton* b : window.findChildren<QToolButton*>()) {
        if (b->icon().isNull())
            continue;
        ++out.pictured;
        const QImage image = b->icon().pixmap(32, 32).toImage();
        if (seen.contains(image))
            out.lookAlike << b->text();
        seen << image;
    }
    return out;
}
