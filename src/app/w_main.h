#pragma once
#include <QMainWindow>

// The main console window.
class TF_main : public QMainWindow {
    Q_OBJECT
public:
    explicit TF_main(const QString& programFolder, QWidget* parent = nullptr);
};
