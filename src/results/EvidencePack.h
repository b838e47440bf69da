#pragma once
#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <vector>

class Database;

// The evidence pack of an exam attempt: its result, its text against the article, the
// journal's hints, its timeline and speed, and the SHA-256 of its journal as stored; as PDF,
// and the journal itself as JSON (server/PROTOCOL.md, The attempt journal).
namespace evidence {

struct Batch {
    int seq = 0;
    QString received; // the server's time it was stored
    std::string events; // as stored: a JSON array
};

// What an invigilator did to the attempt (操作记录).
struct Action {
    QString time, operatorName, action, value, confirmed;
};

struct Pack {
    qint64 resultId = 0;
    int slotId = 0;
    QString slotName, number, name, attemptId, started, ended, check, hints, article;
    int total = 0, seconds = 0, correct = 0, wrong = 0, extra = 0, missing = 0, unfinished = 0;
    double accuracy = 0, speed = 0, score = 0;
    std::vector<Batch> batches;
    std::vector<Action> actions;
    QString timeAdjustments; // 联网考试.时间调整
    QString sha256; // of the batches' events as stored, each followed by a line feed, in order
};

// The pack of the examinee's (by number) latest result in the slot, or of a result by id;
// empty when there is no such result.
std::optional<Pack> ForResult(const Database& db, qint64 resultId);
std::optional<qint64> LatestResult(const Database& db, qint64 slotId, const QString& number);

// The journal as JSON: the result's names and the batches with their events, and the SHA-256.
QByteArray JournalJson(const Pack& pack);

// Writes the PDF (temporary file, then renamed); throws std::runtime_error naming the file.
// Needs Qt's GUI (an application object that draws).
void WritePdf(const QString& file, const Pack& pack);

} // namespace evidence
