#pragma once
#include "app/ExamControl.h"
#include "app/w_changkscc.h"
#include "app/w_main.h"
#include "data/DataModule.h"
#include "support/RecordingRestSvr.h"
#include "support/ScriptedMessages.h"
#include "support/DemoFolder.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <gtest/gtest.h>

// The demo folder (slot 1 "演示场次" with examinees 1-5 on its roster), its data module, and a
// main window on a recording server component.
class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        CopyDemoFolder(folder);
        TF_main::ChosenSlotName.clear();
        DataModule1 = new TDataModule1(folder.path());
        calls = std::make_shared<QStringList>();
    }
    void TearDown() override
    {
        if (window) {
            messages.answers.push_back(ui::MsgResult::Yes);
            window.reset();
        }
        delete DataModule1;
    }
    TF_main& open()
    {
        window = std::make_unique<TF_main>(folder.path(), [this](const QString&) {
            auto svr = std::make_unique<RecordingRestSvr>(calls);
            svr->listening = serverListens;
            recorder = svr.get();
            return svr;
        });
        return *window;
    }
    // The main window on a 1600 × 900 screen with the demo slot's exam started.
    TF_main& openDuringExam()
    {
        TF_main& w = open();
        w.resize(1600, 900);
        w.show();
        choose(QStringLiteral("演示场次"));
        w.btn_start->trigger();
        return w;
    }
    // Chooses a slot through the dialog, as a person would.
    // The handler runs from the event loop, so an error in it reaches the general handler.
    void choose(const QString& name, std::function<void(Tf_changkscc&)> inspect = {})
    {
        bool done = false;
        QTimer::singleShot(0, [&] {
            QTimer::singleShot(0, [&] {
                auto* dialog = qobject_cast<Tf_changkscc*>(QApplication::activeModalWidget());
                ASSERT_NE(dialog, nullptr);
                if (inspect)
                    inspect(*dialog);
                dialog->cxLookupComboBox1->setEditText(name);
                dialog->Button1->click();
                if (dialog->isVisible())
                    dialog->Button2->click();
            });
            done = true; // set before the dialog runs: the error path must not leave us waiting
            window->btn_changClick();
        });
        while (!done)
            QApplication::processEvents();
        QApplication::processEvents();
    }
    QVariant scalar(const QString& sql, const QVariantList& params = {})
    {
        return DataModule1->FDConnection1.scalar(sql, params);
    }
    QVariant cell(int row, const char16_t* field)
    {
        const int column = window->Control->FDQuery1->fieldIndex(QString::fromUtf16(field));
        return window->tvgrid->model()->index(row, column).data(Qt::UserRole + 1);
    }
    int rowOf(int rosterId)
    {
        for (int r = 0; r < window->tvgrid->model()->rowCount(); ++r)
            if (cell(r, u"_id").toInt() == rosterId)
                return r;
        return -1;
    }

    TestFolder folder;
    ScriptedMessages messages;
    std::shared_ptr<QStringList> calls;
    RecordingRestSvr* recorder = nullptr;
    bool serverListens = true; // what the recording component's CreateServer answers
    std::unique_ptr<TF_main> window;
};
