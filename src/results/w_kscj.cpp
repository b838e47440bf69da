/*
 * Shows the results of one exam slot in a grid above their charts, opens a text comparison or a
 * replay for the current result, and exports the grid, the chart and a result sheet. The query
 * button fills FDQuery1, whose reset signal then redraws the charts and rearranges the columns.
 * The handlers for a single result first call TakeCurrentRow and then read the fields by name from
 * the dataset. The slot of the last query is kept apart from the chooser, which may have been
 * changed since. The chart and sheet exports ask for a file name first and report a failure in a
 * message box.
 */
#include "results/w_kscj.h"

#include "data/DataModule.h"
#include "ui/SlotLookup.h"
#include "results/ResultQueries.h"
#include "results/ResultChartView.h"
#include "results/ResultSheet.h"
#include "results/ResultWindow.h"
#include "results/w_difftxt.h"
#include "results/EvidencePack.h"
#include "results/w_replay.h"
#include "ui/CommandIcons.h"
#include "ui/DatasetModel.h"
#include "ui/GridExport.h"
#include "ui/FileDialogs.h"
#include "ui/GridSetup.h"
#include "ui/MessageBox.h"
#include "ui/TextPane.h"
#include "ui/WindowFrame.h"
#include "util/SafeFile.h"

#include <QComboBox>
#include <stdexcept>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>

Tf_kscj::Tf_kscj(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("f_kscj"));
    setWindowTitle(QStringLiteral("考试成绩"));
    FDQuery1 = new Dataset(&DataModule1->FDConnection1, this);
    DatasetModel* model = nullptr;
    // Supplies the grid, the button panel and its row, and hands back the model, which is needed
    // below for the display formats.
    const resultwindow::Layout layout = resultwindow::Build(this, FDQuery1, &model);
    tvgrid1 = layout.grid;
    layout.row->addWidget(new QLabel(QStringLiteral("考试场次"), layout.panel));
    cxLookupComboBox1 = resultwindow::SlotChooser(layout.panel, *DataModule1->FDQry_kscc);
    layout.row->addWidget(cxLookupComboBox1);
    btn_ref_da = resultwindow::QueryButton(layout.panel);
    layout.row->addWidget(btn_ref_da);
    layout.row->addStretch(1);
    cxButton1 = resultwindow::BigButton(layout.panel, "cxButton1", QStringLiteral("查看文本"), int(ui::Command::Query), 75);
    btn_da_dc = resultwindow::BigButton(layout.panel, "btn_da_dc", QStringLiteral("导出"), int(ui::Command::Export));
    btn_chart = resultwindow::BigButton(layout.panel, "btn_chart", QStringLiteral("导出图表"), int(ui::Command::Chart), 75);
    btn_sheet = resultwindow::BigButton(layout.panel, "btn_sheet", QStringLiteral("成绩单"), int(ui::Command::Sheet), 62);
    btn_replay = resultwindow::BigButton(layout.panel, "btn_replay", QStringLiteral("回放"), int(ui::Command::Replay), 62);
    // The order on screen is set here and differs from the order in which the buttons were made.
    layout.row->addWidget(cxButton1);
    layout.row->addWidget(btn_replay);
    layout.row->addWidget(btn_chart);
    layout.row->addWidget(btn_sheet);
    layout.row->addWidget(btn_da_dc);
    // The grid over the charts of the queried slot.
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("Splitter1"));
    // The splitter takes the grid's place in the layout. This must come before the grid is added
    // to the splitter, because that changes the grid's parent, and the layout is found through the
    // parent.
    layout.grid->parentWidget()->layout()->replaceWidget(layout.grid, splitter);
    Chart = new ResultChartView(splitter);
    // Adding the grid first and the chart second puts the grid on top, whatever the order of their
    // creation. The stretch factors below go by the same index: 0 is the grid, 1 the chart,
    // sharing extra height 3 to 2.
    splitter->addWidget(layout.grid);
    splitter->addWidget(Chart);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    // The charts are rebuilt from the dataset at each reset, so they show the same rows as the
    // grid.
    connect(FDQuery1, &Dataset::reset, this, [this] { Chart->SetResults(resultchart::FromDataset(*FDQuery1)); });
    // A view gets a new selection model whenever a model is set on it, so this connection holds as
    // long as the grid keeps the model it has now.
    connect(tvgrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { Chart->MarkCurrent(ui::CurrentRow(tvgrid1)); });
    connect(btn_chart, &QToolButton::clicked, this, &Tf_kscj::btn_chartClick);
    connect(btn_sheet, &QToolButton::clicked, this, &Tf_kscj::btn_sheetClick);
    connect(btn_replay, &QToolButton::clicked, this, &Tf_kscj::btn_replayClick);
    model->setDisplayFormat(QStringLiteral("正确率"), QStringLiteral("0%"));
    model->setDisplayFormat(QStringLiteral("正确速度"), QStringLiteral("0/分钟"));
    model->setDisplayFormat(QStringLiteral("分数"), QStringLiteral("0.##分"));
    connect(FDQuery1, &Dataset::reset, this, &Tf_kscj::arrangeColumns);
    connect(btn_ref_da, &QPushButton::clicked, this, &Tf_kscj::btn_ref_daClick);
    connect(cxButton1, &QToolButton::clicked, this, &Tf_kscj::cxButton1Click);
    connect(btn_da_dc, &QToolButton::clicked, this, &Tf_kscj::btn_da_dcClick);
    // A double click on a row does the same as "查看文本".
    connect(tvgrid1, &QTableView::doubleClicked, this, &Tf_kscj::cxButton1Click);
    resize(990, 540);
    ui::SetSizeableWindowFrame(this);
    ui::CentreOn(this, parent);
}

// Runs at each reset of the dataset, so the columns are arranged again for every new result set.
void Tf_kscj::arrangeColumns()
{
    resultwindow::ArrangeColumns(tvgrid1, *FDQuery1, results::kExamResultColumns);
}

void Tf_kscj::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A spontaneous event, such as restoring the minimised window, must not run FormShow again: it
    // would put the chooser back to PreferredSlot over the user's choice.
    if (!event->spontaneous())
        FormShow();
}

void Tf_kscj::FormShow()
{
    // The slot list is opened before the selection, so that SelectSlot and SlotCaption work on a
    // filled chooser. No results are queried here; that waits for the button.
    DataModule1->OpenFDQry_kscc(false);
    if (PreferredSlot > 0)
        SelectSlot(cxLookupComboBox1, PreferredSlot, SlotCaption(cxLookupComboBox1, PreferredSlot)); // every slot, ended and disabled ones too
}

// Does nothing without a chosen slot, so the former results stay. m_slotId is set after the query
// has returned: if the query throws, it still names the slot of the last one that succeeded.
void Tf_kscj::btn_ref_daClick()
{
    qint64 slotId = 0;
    if (resultwindow::ChosenSlot(cxLookupComboBox1, &slotId)) {
        results::QueryExamResults(*DataModule1, *FDQuery1, slotId);
        m_slotId = slotId; // the slot the results are of, for the sheet's roster and date
    }
}

void Tf_kscj::cxButton1Click()
{
    // Without a current row there is nothing to compare.
    if (!resultwindow::TakeCurrentRow(tvgrid1, *FDQuery1))
        return;
    // The slot comes from the result's own row, not from the chooser, which may show another slot
    // by now.
    const qint64 slotId = FDQuery1->value(QStringLiteral("_ccid")).toLongLong();
    const std::optional<QString> article =
        results::ArticleForComparison(*DataModule1, slotId, FDQuery1->value(QStringLiteral("考试文章")).toString());
    if (!article)
        return;
    // Destroyed when it closes, with its document file: a review of hundreds of results must
    // not keep hundreds of views and files until the program ends.
    Tf_difftxt view(this, DataModule1->ProgramFolder());
    view.TestTxt = *article;
    view.PutTxt = FDQuery1->value(QStringLiteral("输入文本")).toString();
    // Both texts must be in place before exec(), since showing the window starts the comparison at
    // once.
    view.Memo1->setRawText(view.TestTxt);
    view.Memo2->setRawText(view.PutTxt);
    view.exec();
}

void Tf_kscj::btn_replayClick()
{
    if (!resultwindow::TakeCurrentRow(tvgrid1, *FDQuery1))
        return;
    // The journal is looked up by the result's own id; a result without one gets a message instead
    // of an empty replay.
    std::optional<replay::Journal> journal = replay::ForExamResult(DataModule1->FDConnection1, FDQuery1->value(QStringLiteral("_id")).toLongLong());
    if (!journal) {
        ui::info(QStringLiteral("该成绩没有输入记录：交卷的页面没有记录，或成绩在有输入记录之前提交。"), this);
        return;
    }
    const QString who = FDQuery1->value(QStringLiteral("考生号")).toString() + u' ' + FDQuery1->value(QStringLiteral("姓名")).toString();
    // Copied into the callback below, which runs later from within exec() and so needs nothing
    // from the dataset's current row.
    const qint64 resultId = FDQuery1->value(QStringLiteral("_id")).toLongLong();
    Tf_replay view(this, std::move(*journal), FDQuery1->value(QStringLiteral("考试文章")).toString(), who);
    // Capturing the view by reference holds because the view itself stores the callback, so the
    // callback cannot outlive it.
    view.SetEvidence([&view, resultId] {
        const ui::FileAnswer answer = ui::askSaveFileName(QStringLiteral("*.pdf|*.pdf"), &view);
        if (!answer.accepted)
            return;
        // "report" becomes "report.pdf", while "report.PDF" stays as typed.
        const QString file = answer.fileName.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) ? answer.fileName : answer.fileName + QStringLiteral(".pdf");
        // Called from a button's signal, and Qt does not support exceptions passing through
        // signals, so a failure is turned into a message here.
        try {
            if (const std::optional<evidence::Pack> pack = evidence::ForResult(DataModule1->FDConnection1, resultId)) {
                evidence::WritePdf(file, *pack);
                ui::info(ui::ExportedMessage(file), &view);
            }
        } catch (const std::exception& e) {
            ui::error(QString::fromUtf8(e.what()), &view);
        }
    });
    view.exec();
}

void Tf_kscj::btn_chartClick()
{
    const ui::FileAnswer answer = ui::askSaveFileName(QStringLiteral("*.png|*.png"), this);
    if (!answer.accepted)
        return;
    const QString name = answer.fileName.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) ? answer.fileName
                                                                                             : answer.fileName + QStringLiteral(".png");
    // Drawn at a fixed size, so the exported picture does not depend on how large the window is.
    const QImage picture = Chart->Picture(QSize(1500, 420));
    try {
        safefile::WriteWhole(name, [&](const QString& temporary) {
            // save() reports failure by its return value alone, so it is turned into an exception
            // that reaches the catch below. The format is named because the temporary file's
            // ending need not be .png, and QImage would otherwise guess from it.
            if (!picture.save(temporary, "PNG"))
                throw std::runtime_error(QStringLiteral("无法写入文件“%1”。").arg(temporary).toStdString());
        });
        ui::info(ui::ExportedMessage(name), this);
    } catch (const std::exception& e) {
        ui::error(QString::fromUtf8(e.what()), this);
    }
}

void Tf_kscj::btn_sheetClick()
{
    // Before the first query there are no results, and m_slotId is still 0.
    if (!FDQuery1->active())
        return;
    const ui::FileAnswer answer = ui::askSaveFileName(QStringLiteral("*.pdf|*.pdf"), this);
    if (!answer.accepted)
        return;
    const QString name = answer.fileName.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) ? answer.fileName
                                                                                             : answer.fileName + QStringLiteral(".pdf");
    // The slot's name is read from the first result row; a slot without results has no such row,
    // so the chooser's text stands in.
    const QString slot = FDQuery1->isEmpty() ? cxLookupComboBox1->currentText()
                                             : FDQuery1->value(0, FDQuery1->fieldIndex(QStringLiteral("场次名称"))).toString();
    // Collecting the sheet's data is inside the try as well, so an exception there is reported
    // like a failed write.
    try {
        const resultchart::Sheet sheet = results::SheetOf(*DataModule1, m_slotId, slot, *FDQuery1);
        // The chart is drawn at the sheet's picture size and without the mark of the grid's
        // current row, which has a meaning in the window but not on paper.
        resultsheet::WritePdf(name, sheet,
                              Chart->Picture(QSize(resultsheet::kChartPictureWidth, resultsheet::kChartPictureHeight), ResultChartView::Mark::Hidden));
        ui::info(ui::ExportedMessage(name), this);
    } catch (const std::exception& e) {
        ui::error(QString::fromUtf8(e.what()), this);
    }
}

void Tf_kscj::btn_da_dcClick()
{
    ExportGridToExcel(tvgrid1);
}
