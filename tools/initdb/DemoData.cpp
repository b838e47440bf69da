/*
 * Fills a newly created data database with one linked set of rows: a slot, its article and
 * settings, and examinees who are both on file and on the slot's roster. The ids are fixed and
 * start at 1, so the tables must exist and be empty. The last step brings the id counters level
 * with the rows just inserted.
 */
#include "initdb/DemoData.h"

#include "data/Database.h"

#include <QDateTime>
#include <QStringList>

namespace initdb {
namespace {

// UTF-16 literals let the tables be compile-time constants; they become QStrings only when bound
// to a statement.
struct Examinee {
    const char16_t* number;
    const char16_t* name;
    const char16_t* idCard;
};

constexpr Examinee kExaminees[] = {
    {u"1001", u"张伟", u"110101199001011234"},
    {u"1002", u"王芳", u"110101199203152345"},
    {u"1003", u"李娜", u"110101199405203456"},
    {u"1004", u"刘洋", u"110101199607084567"},
    {u"1005", u"陈静", u"110101199811305678"},
};

struct Setting {
    const char16_t* name;
    const char16_t* value;
};

// The thirteen settings with the values a new slot gets, in the order the slot editor writes them.
constexpr Setting kDefaultSettings[] = {
    {u"错误高亮", u"False"},       {u"查看成绩", u"False"},         {u"不显示文本", u"False"},
    {u"测试限制时长", u"5"},       {u"考试次数", u"3"},             {u"考试时界面锁定", u"True"},
    {u"考试时禁用热键", u"True"},  {u"开始考试加载文本", u"False"}, {u"上传考生测试文本", u"False"},
    {u"打完字数自动结束", u"False"}, {u"分数公式", u"0"},            {u"最少字数", u"100"},
    {u"度量单位", u"1"},
};

constexpr const char16_t* kArticle =
    u"春眠不觉晓，处处闻啼鸟。夜来风雨声，花落知多少。床前明月光，疑是地上霜。举头望明月，低头思故乡。"
    u"白日依山尽，黄河入海流。欲穷千里目，更上一层楼。千山鸟飞绝，万径人踪灭。孤舟蓑笠翁，独钓寒江雪。"
    u"打字练习要求姿势端正，手指放在基准键位上，眼睛看稿，不看键盘，做到准确第一，速度第二。";

// An UPDATE adds no row, so the table's counter row must already be there; createData inserts them
// before it calls addDemoData.
void setCounter(const Database& db, const QString& table, int value)
{
    db.exec(QStringLiteral("UPDATE 表唯一ID SET IdValue=? WHERE Tablename=?"), {value, table});
}

} // namespace

void addDemoData(const Database& db)
{
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    constexpr int slotId = 1;
    db.exec(QStringLiteral("INSERT INTO 考试场次 (_id,场次名称,创建时间,备注,结束,禁用) VALUES (?,?,?,?,0,0)"),
            {slotId, QStringLiteral("演示场次"), now, QStringLiteral("初始化时生成的演示数据")});
    db.exec(QStringLiteral("INSERT INTO 考试文章 (_id,_ccid,文章名称,考试文章) VALUES (1,?,?,?)"),
            {slotId, QStringLiteral("演示文章"), QString::fromUtf16(kArticle)});
    // Incremented before each insert, so the settings get ids 1 to 13 and the variable ends at 13,
    // the value its counter needs.
    int settingId = 0;
    for (const Setting& s : kDefaultSettings)
        db.exec(QStringLiteral("INSERT INTO 系统设置 (_id,_ccid,Name,Value) VALUES (?,?,?,?)"),
                {++settingId, slotId, QString::fromUtf16(s.name), QString::fromUtf16(s.value)});
    int id = 0;
    for (const Examinee& e : kExaminees) {
        ++id;
        db.exec(QStringLiteral("INSERT INTO 考生档案 (_id,考生号,姓名,密码,身份证号,选择) VALUES (?,?,?,?,?,0)"),
                {id, QString::fromUtf16(e.number), QString::fromUtf16(e.name), QStringLiteral("123456"),
                 QString::fromUtf16(e.idCard)});
        // The roster row repeats the examinee's number, name and card number and points back
        // through _ksid. Both tables start empty, so one id serves for both: examinee 1002 is row
        // 2 in each, with _ccid 1.
        db.exec(QStringLiteral("INSERT INTO 场次档案 (_id,_ccid,_ksid,考生号,姓名,身份证号,状态,计算机名,考试次数) "
                               "VALUES (?,?,?,?,?,?,'','',0)"),
                {id, slotId, id, QString::fromUtf16(e.number), QString::fromUtf16(e.name), QString::fromUtf16(e.idCard)});
    }
    // Each counter is set to the last id used in its table, not the next free one.
    setCounter(db, QStringLiteral("考试场次"), slotId);
    setCounter(db, QStringLiteral("考试文章"), 1);
    setCounter(db, QStringLiteral("系统设置"), settingId);
    setCounter(db, QStringLiteral("考生档案"), id);
    setCounter(db, QStringLiteral("场次档案"), id);
}

} // namespace initdb
