#pragma once
#include "ExamService.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// How the exam service reads the fields of a request: each refusal is an ApiError with the
// field's name in the examinee's words.
namespace examserver::fields {

// The one format of times, in requests and in the database.
inline const QString kTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

QString Now(); // the server's wall clock in kTimeFormat

const json& Field(const json& body, const char* name);
QString Text(const json& body, const char* name, int maxLength, bool allowEmpty = false);
int Integer(const json& body, const char* name);
QDateTime TimeField(const json& body, const char* name);
// An attempt id chosen by the client, kept with its result so that a resubmission (after a
// lost answer or a restart of the console) is recognised; empty when the client sends none.
QString AttemptIdOf(const json& body);
// Refuses a typed text far longer than its article before any work is spent on it.
void CheckTypedLength(const QString& article, const QString& typed);

// Compares secrets (passwords, credentials) in a time that tells nothing of where they differ.
bool SameSecret(const QByteArray& a, const QByteArray& b);

} // namespace examserver::fields
