#pragma once
#include <QString>
#include <functional>
#include <memory>

class QFileDialog;
class QWidget;

// The one way the console asks for file names; tests answer through a responder.
namespace ui {

struct FileRequest {
    bool save;
    QString filter; // "description|mask|description|mask", as the dialogs are given it
    int filterIndex; // 1-based entry selected when the dialog opens
};

struct FileAnswer {
    bool accepted = false;
    QString fileName;
    int filterIndex = 1; // 1-based entry chosen
};

using FileResponder = std::function<FileAnswer(const FileRequest&)>;

// No default extension and no overwrite prompt, as the console's save dialogs are set up.
FileAnswer askSaveFileName(const QString& filter, QWidget* parent = nullptr);
FileAnswer askOpenFileName(const QString& filter, QWidget* parent = nullptr);

FileResponder setFileResponder(FileResponder responder);

// The dialog the two functions above show when no responder answers.
std::unique_ptr<QFileDialog> makeFileDialog(const FileRequest& request, QWidget* parent = nullptr);

} // namespace ui
