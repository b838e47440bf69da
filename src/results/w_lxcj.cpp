/*
 * Lists the practice results that started between two dates and replays or exports them. The
 * window opens with a default range but an empty grid; the query button passes the two dates on as
 * text and fills FDQuery1, whose reset signal arranges the columns. A replay takes the grid's
 * current row, looks up its journal by the row's id and opens a modal window.
 */
#include "results/w_lxcj.h"

#include "data/DataModule.h"
#include "results/ResultQueries.h"
#include "results/ResultWindow.h"
#include "results/w_replay.h"
#include "ui/CommandIcons.h"
#include "ui/DateEdit.h"
#include "ui/GridExport.h"
#include "ui/MessageBox.h"
#include "ui/WindowFrame.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

Tf_lxcj::Tf_lxcj(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("f_lxcj"));
    setWindowTitle(QStringLiteral("练习成绩"));
    FDQuery1 = new Dataset(&DataModule1->FDConnection1, this);
    // No model is asked for, as this grid sets no display formats.
    const resultwindow::Layout layout = resultwindow::Build(this, FDQuery1, nullptr);
    tvgrid1 = layout.grid;
    const QDate today = QDate::currentDate();
    layout.row->addWidget(new QLabel(QStringLiteral("开始时间"), layout.panel));
    // The default start is worked out from the same "today" that fills the end box, so both agree
    // even if midnight passes meanwhile.
    cxDateEdit1 = ui::createDateEdit(layout.panel, results::DefaultPracticeStart(today));
    cxDateEdit1->setObjectName(QStringLiteral("cxDateEdit1"));
    cxDateEdit1->setFixedWidth(121);
    layout.row->addWidget(cxDateEdit1);
    layout.row->addWidget(new QLabel(QStringLiteral("至"), layout.panel));
    cxDateEdit2 = ui::createDateEdit(layout.panel, today);
    cxDateEdit2->setObjectName(QStringLiteral("cxDateEdit2"));
    cxDateEdit2->setFixedWidth(121);
    layout.row->addWidget(cxDateEdit2);
    btn_ref_da = resultwindow::QueryButton(layout.panel);
    layout.row->addWidget(btn_ref_da);
    layout.row->addStretch(1);
    btn_replay = resultwindow::BigButton(layout.panel, "btn_replay", QStringLiteral("回放"), int(ui::Command::Replay), 62);
    layout.row->addWidget(btn_replay);
    btn_da_dc = resultwindow::BigButton(layout.panel, "btn_da_dc", QStringLiteral("导出"), int(ui::Command::Export));
    layout.row->addWidget(btn_da_dc);
    connect(btn_replay, &QToolButton::clicked, this, &Tf_lxcj::btn_replayClick);
    // Connected to the reset, not called once, so the columns are arranged again after each query.
    connect(FDQuery1, &Dataset::reset, this, [this] {
        resultwindow::ArrangeColumns(tvgrid1, *FDQuery1, results::kPracticeColumns);
    });
    connect(btn_ref_da, &QPushButton::clicked, this, &Tf_lxcj::btn_ref_daClick);
    connect(btn_da_dc, &QToolButton::clicked, this, &Tf_lxcj::btn_da_dcClick);
    resize(990, 540);
    ui::SetSizeableWindowFrame(this);
    ui::CentreOn(this, parent);
}

void Tf_lxcj::btn_ref_daClick()
{
    // The boxes' texts as shown are the bounds; a text that is not a date is reported and
    // the query still runs with it.
    const QString from = cxDateEdit1->text();
    const QString to = cxDateEdit2->text();
    // Each message is a box of its own, shown before the query starts.
    for (const QString& message : results::PracticeRangeErrors(from, to))
        ui::error(message, this);
    results::QueryPractice(*DataModule1, *FDQuery1, from, to);
}

void Tf_lxcj::btn_da_dcClick()
{
    ExportGridToExcel(tvgrid1);
}

// Needs a current row and a journal for it. Without a row nothing happens; without a journal the
// user is told so.
void Tf_lxcj::btn_replayClick()
{
    if (!resultwindow::TakeCurrentRow(tvgrid1, *FDQuery1))
        return;
    std::optional<replay::Journal> journal = replay::ForPracticeResult(DataModule1->FDConnection1, FDQuery1->value(QStringLiteral("_id")).toLongLong());
    if (!journal) {
        ui::info(QStringLiteral("该成绩没有输入记录：交卷的页面没有记录。"), this);
        return;
    }
    const QString who = FDQuery1->value(QStringLiteral("考生号")).toString() + u' ' + FDQuery1->value(QStringLiteral("姓名")).toString();
    // Taken in a statement of its own, before the journal is moved: C++ does not fix the order of
    // a call's arguments, so reading it inside the call below could meet a journal already
    // emptied.
    const QString article = journal->Article();
    Tf_replay view(this, std::move(*journal), article, who);
    view.exec();
}
