#pragma once
#include "AttemptJournal.h"

#include <QString>

#include <string>
#include <vector>

// Hints for the invigilator from an attempt's journal, never a penalty: each names what it saw,
// with its numbers and when (server/PROTOCOL.md, The attempt journal).
namespace examserver::journal {

// The bounds, in one place, each with where it comes from.
// A person types English at no more than about 212 words a minute (Barbara Blackburn's record,
// Guinness World Records), some 18 characters a second: 20 a second over ten seconds is beyond.
inline constexpr int kLatinPer10s = 200;
// Chinese is typed a character or a phrase at a time through an input method; the fastest
// contest typists are reported at about 300 characters a minute (5 a second): 10 a second over
// ten seconds is beyond them.
inline constexpr int kChinesePer10s = 100;
inline constexpr int kSpeedWindowMs = 10000;
// One change inserting more than this outside an input method's commit is no key (an input
// method commits a phrase, rarely more than a dozen characters).
inline constexpr int kBulkInsert = 32;
// Human key intervals spread widely (their coefficient of variation is typically 0.3 to 0.6);
// a script's are even. Measured over runs of this many keys, pauses over kPauseMs left out.
inline constexpr int kRhythmKeys = 200;
inline constexpr double kRhythmSpread = 0.1;
inline constexpr int kPauseMs = 2000;

struct Flag {
    QString name;   // 非人工输入, 整段插入, 速度超常, 节奏过匀, 离开页面, 换机, 文本与日志不符, 日志不全
    QString detail; // its evidence in words and numbers
    long long fromMs = 0, toMs = 0;
};

// The flags of a journal and of the result's check of it (verdict).
std::vector<Flag> Flags(const Events& events, const QString& verdict);
inline std::vector<Flag> Flags(const std::vector<std::string>& batches, const QString& verdict) { return Flags(Parse(batches), verdict); }

// As kept with the result: "name：detail" of each, joined by "；" (empty: none).
QString FlagsText(const std::vector<Flag>& flags);

} // namespace examserver::journal
