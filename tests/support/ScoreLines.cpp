// The exam server's counts of attempts, one a line: reads {"article": …, "typed": …} lines on
// standard input and writes {"correct", "wrong", "extra", "missing", "unfinished"} lines, so the
// typing page's tests can hold its marks against what the server stores.
#include "Scoring.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <iostream>
#include <string>

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        const QJsonObject in = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        const std::optional<examserver::Score> s = examserver::ScoreAttempt(in[u"article"].toString(), in[u"typed"].toString(), 60, 0, 0);
        QJsonObject out;
        if (s) {
            out[u"correct"] = s->correct;
            out[u"wrong"] = s->wrong;
            out[u"extra"] = s->extra;
            out[u"missing"] = s->missing;
            out[u"unfinished"] = s->unfinished;
        }
        std::cout << QJsonDocument(out).toJson(QJsonDocument::Compact).toStdString() << '\n' << std::flush;
    }
}
