/*
 * Compares a typed text with its article and shows the result as a coloured document with counts
 * below it. The caller fills Memo1 and Memo2 and then shows the window; the show event clicks
 * Button1, which runs the comparison, fills the status panels, writes the document to a temporary
 * RTF file and loads that file into RichEdit1. While FDiff works it pumps events, so a second
 * click or a close can arrive in the middle of a run; Executing() and Cancel() deal with these.
 * The temporary file keeps one name for the life of the window and goes with it.
 */
#include "results/w_difftxt.h"

#include "results/CompareDocument.h"
#include "diff/Diff.h"
#include "exam/ExamText.h"
#include "ui/TextPane.h"
#include "ui/WindowFrame.h"
#include "util/Rtf.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTextEdit>
#include <QUuid>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

// Sized in pixels, as the window's own geometry is, so the captions keep their proportion to the
// fixed panel.
QFont pixelFont(const QString& family, int pixels)
{
    QFont f(family);
    f.setPixelSize(pixels);
    return f;
}

QLabel* caption(QWidget* parent, const char* name, const QString& text, const QColor& colour, const QFont& font)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    l->setFont(font);
    // Panel1 has no layout, so the label must take its size from its text and font here; showEvent
    // uses that width and height to place it.
    l->adjustSize();
    return l;
}

} // namespace

Tf_difftxt::Tf_difftxt(QWidget* parent, const QString& programFolder) : QDialog(parent)
{
    setObjectName(QStringLiteral("f_difftxt"));
    setWindowTitle(QStringLiteral("考试内容对比 - 只有在选择了 上传考生测试文本 才能比较"));
    setFixedSize(1012, 692);
    ui::SetFixedDialogFrame(this);
    createControls();

    // FormCreate
    FDiff = new TDiff(this);
    // Started before the pump can read it: elapsed() means nothing on a timer that was never
    // started.
    m_pumpClock.start();
    FDiff->SetPump([this] {
        // Handling events costs far more than a diff step: let the window breathe every 15 ms.
        if (m_pumpClock.elapsed() >= 15) {
            // Runs inside the comparison, so Button1Click and reject can be entered from here
            // while CompareTexts is still on the stack.
            QCoreApplication::processEvents();
            // Restarted after the events are handled, so their own time does not count towards the
            // next 15 ms.
            m_pumpClock.restart();
        }
    });
    QString folder = programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder;
    // "D:/app" and "D:/app/" both lead to "D:/app/temp/".
    if (!folder.endsWith(u'/'))
        folder += u'/';
    const QString tempFolder = folder + QStringLiteral("temp/");
    QDir().mkpath(tempFolder); // a failure shows when the document is written
    m_tmpF = tempFolder + NewTempName() + QStringLiteral(".rtf");
}

Tf_difftxt::~Tf_difftxt()
{
    // The pump uses members of this window, so the comparison is cancelled before they are
    // destroyed. FDiff itself is a child object and is deleted by the base class afterwards.
    FDiff->Cancel();
    QFile::remove(m_tmpF);
}

// The UUID text is 38 characters, braces and four dashes included. Without the dashes 34 are left,
// and mid(1, 32) drops the braces: 32 upper-case hex digits.
QString Tf_difftxt::NewTempName()
{
    QString text = QUuid::createUuid().toString().remove(u'-');
    return text.mid(1, text.size() - 2).toUpper();
}

void Tf_difftxt::createControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(49);
    Panel1->setAutoFillBackground(true);
    QPalette white = Panel1->palette();
    white.setColor(QPalette::Window, Qt::white);
    Panel1->setPalette(white);
    Button1 = new QPushButton(QStringLiteral("比较"), Panel1);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(1, 1, 75, 47);
    // Buttons in a QDialog are auto-default, so Enter would otherwise start a comparison.
    Button1->setAutoDefault(false);
    const QColor maroon(128, 0, 0);
    Label1 = caption(Panel1, "Label1", QStringLiteral("测试文件 "), maroon, pixelFont(QStringLiteral("新宋体"), 19));
    Label2 = caption(Panel1, "Label2", QStringLiteral("考生输入文本"), maroon, pixelFont(QStringLiteral("新宋体"), 19));
    Label3 = caption(Panel1, "Label3", QStringLiteral("只有在选择了 上传考生测试文本 才能比较"), Qt::red,
                     pixelFont(QStringLiteral("微软雅黑"), 16));
    layout->addWidget(Panel1);

    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(3);
    Splitter1->setChildrenCollapsible(false);
    Panel2 = new QWidget(Splitter1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto* panes = new QHBoxLayout(Panel2);
    panes->setContentsMargins(0, 0, 0, 0);
    panes->setSpacing(0);
    Memo1 = new TextPane(Panel2);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo2 = new TextPane(Panel2);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    panes->addWidget(Memo1);
    // Memo2 takes the width that Memo1 leaves; showEvent fixes Memo1 at half of the panel.
    panes->addWidget(Memo2, 1);
    RichEdit1 = new QTextEdit(Splitter1);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setReadOnly(true);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setFont(pixelFont(QStringLiteral("宋体"), 21));
    Splitter1->addWidget(Panel2);
    Splitter1->addWidget(RichEdit1);
    // The lower pane gets what is left of the height of 692 after the top panel, the upper pane,
    // the handle and 22 for the status bar: 362.
    Splitter1->setSizes({256, 692 - 49 - 256 - 3 - 22});
    layout->addWidget(Splitter1, 1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    // Five panels of 200 take 1000 of the window's 1012 pixels.
    for (int i = 0; i < 5; ++i) {
        StatusPanels[i] = new QLabel(StatusBar1);
        StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusPanels[i]->setFixedWidth(200);
        StatusBar1->addWidget(StatusPanels[i]);
    }
    layout->addWidget(StatusBar1);

    connect(Button1, &QPushButton::clicked, this, &Tf_difftxt::Button1Click);
}

// Spontaneous show events come from the window system, for example on restoring a minimised
// window, and must not compare again. The placing waits until here because Panel2 has its real
// width only once the layout has run.
void Tf_difftxt::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    // FormShow
    Memo1->setFixedWidth(Panel2->width() / 2);
    Label1->move(Memo1->x() + 80, (Panel1->height() - Label1->height()) / 2 + 8);
    Label2->move(Panel2->width() / 2 + 4, (Panel1->height() - Label2->height()) / 2 + 8);
    Label3->move((width() - Label3->width()) / 2, 2);
    // click() calls Button1Click directly, so the first comparison runs within this event, and
    // both memos must be filled before the window is shown.
    Button1->click();
}

// Escape and the title bar's close button both end here, as QDialog turns a close into a reject.
void Tf_difftxt::reject()
{
    FDiff->Cancel(); // a comparison still pumping ends with the window
    QDialog::reject();
}

void Tf_difftxt::Button1Click()
{
    if (FDiff->Executing())
        return;
    // With nothing compared, the pane keeps the document it had.
    if (!CompareTexts())
        return;
    // Keeps the half-loaded document off the screen. Updates must come back on when loading throws
    // too, or the pane would stay frozen; hence the catch that passes the exception on.
    RichEdit1->setUpdatesEnabled(false);
    try {
        rtf::LoadFile(m_tmpF, RichEdit1->document());
    } catch (...) {
        RichEdit1->setUpdatesEnabled(true);
        throw;
    }
    RichEdit1->setUpdatesEnabled(true);
}

// Returns true when a new document has been written to m_tmpF. Line breaks are taken out of both
// texts first, so a different line division is no difference. An empty typed text ends it before
// counts or file are touched.
bool Tf_difftxt::CompareTexts()
{
    const QString article = exam::WithoutLineBreaks(Memo1->rawText());
    const QString typed = exam::WithoutLineBreaks(Memo2->rawText());
    if (typed.isEmpty())
        return false;
    FDiff->Cancel();
    // Counted as the stored result is: the article past where the typing stopped is 未完成, not 少打.
    const std::optional<TCompareDocument> compared = CompareAsStored(*FDiff, article, typed);
    if (!compared)
        return false;
    const TCompareDocument& doc = *compared;
    const QStringList texts = CountTexts(doc.counts);
    // Reads texts[0] to texts[4], so CountTexts must give at least five entries, in the order of
    // the panels.
    for (int i = 0; i < 5; ++i)
        StatusPanels[i]->setText(texts[i]);
    writeDocument(doc.bytes);
    return true;
}

// Replaces the file's former content, so a shorter document leaves no tail of a longer one. Throws
// if the file cannot be opened or takes fewer bytes than given. The file closes on return, before
// Button1Click loads it.
void Tf_difftxt::writeDocument(const QByteArray& bytes)
{
    QFile file(m_tmpF);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error(
            QStringLiteral("Cannot create file \"%1\". %2").arg(m_tmpF, file.errorString()).toStdString());
}
