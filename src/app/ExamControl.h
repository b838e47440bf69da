#pragma once
#include "app/RoomView.h"
#include "data/FolderLock.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Dataset;
class IRestSvr;
class TDataModule1;

// What the main window does to run an exam, without its widgets: the chosen slot, the live
// roster query (FDQuery1) and its refresh protocol, and the calls to the exam server component.
// Without a component (it failed to load) start and end still change the console's state and
// the database; there is simply nobody to tell, and no online count.
class ExamControl : public QObject {
    Q_OBJECT
public:
    ExamControl(TDataModule1& dm, std::shared_ptr<IRestSvr> server, QObject* parent = nullptr);

    // The live-roster statement: every roster row of the slot, joined to the examinee's latest
    // result in it (highest _id). The slot id is bound twice.
    static QString LiveRosterSql();

    int FKSCC_ID = -1;
    Dataset* FDQuery1;
    IRestSvr* Server() const { return m_server.get(); }
    // The chosen slot's roster as the room view takes it, read from the database each time.
    std::vector<room::RosterRow> Roster() const;
    // Characters of the chosen slot's article (0 before a slot is chosen).
    int ArticleLength() const { return m_articleLength; }

    // Opens the live roster of no slot: the grid shows its columns before a slot is chosen.
    void ShowEmptyRoster();
    // CreateServer on the port, then SetFdConnection; remembers whether it listens.
    bool StartServer(int port, const QString& user, const QString& credential);
    // Whether clients can reach the exam server (loaded and listening).
    bool ServerListening() const { return m_server && m_listening; }
    // The port clients reach the server on (the bound one where the component tells it).
    int ServerPort() const { return m_port; }
    // The server's state as the status bar shows it.
    QString ServerState() const;
    // Where the invigilator points the desks' browsers: each of this machine's IPv4 addresses
    // (dotted) but the loopback (the loopback where there is no other), with the server's port;
    // empty when the server does not listen.
    QString BrowserAddressText(const QStringList& ipv4Addresses) const;
    static QString BrowserAddressText(const QStringList& ipv4Addresses, int port);

    // Takes the slot, opens its live roster; returns whether its "不显示文本" is true.
    bool ChooseSlot(int slotId);
    // LiveSlot() := FKSCC_ID and the component is told, once the folder's exam lock is held;
    // otherwise nothing changes and the refusal says why (the folder and who holds it).
    std::optional<QString> BeginExam();
    // Another console running on this program folder, told in words (its process, and the
    // slot it runs an exam of, by name); nothing when there is none.
    std::optional<QString> OtherConsoleNote() const;
    // LiveSlot() := -1 and the component is told.
    void EndExam();
    int LiveSlot() const { return m_liveSlot; } // the console keeps it in ExamKSCC_ID
    // Every roster row's state emptied ("UPDATE 场次档案 set 状态= ''").
    void ClearStates();
    void ClearStatesAtEnd(); // keeps 已交卷
    void UpdateOnLineState();
    // The refresh protocol: nothing while a refresh runs (tag 1); otherwise waits for the busy
    // flag, sets both, reopens FDQuery1 and clears both again whatever happens.
    void RefreshGrid(const std::function<void()>& beginUpdate = {}, const std::function<void()>& endUpdate = {});
    int OnlineCount() const;

private:
    QString slotNamed(int slotId) const; // "场次“名称”（编号 N）"
    TDataModule1& m_dm;
    std::shared_ptr<IRestSvr> m_server;
    std::unique_ptr<folderlock::ExamLock> m_examLock; // held while an exam runs
    bool m_listening = false;
    int m_articleLength = 0;
    int m_port = 0;
    int m_liveSlot = -1;
};
