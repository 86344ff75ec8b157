#pragma once

#include "TempDatabase.h"

#include <QString>

// A small study whose figures were worked out by hand (see the tests for the sums).
namespace fixture {

inline const QString A = QStringLiteral("社区的医疗与服务能力");
inline const QString B = QStringLiteral("社区医疗服务及重大疾病防治模式的转变");
inline const QString C = QStringLiteral("为医改政策的建立提供依据");

// tdc_kyglz, 8 questionnaires:
//   Q2  满意, 满意, 一般, "", 很满意, 满意, "  ", 不满意
//   Q15 A|B, A|其它(义诊), 没什么作用, "", C|A, B, B, A
//   years 2010 (rows 1, 6) and 2011; units 甲医院 (rows 1, 5); 单位性质 其它(…) in rows 2 and 4.
void addResearchManagers(testsupport::TempDatabase &db);

// tdc_xmfzr, 100 questionnaires "P0".."P99" (P0 stored with a trailing blank):
//   性别 × qq1: 男/是 10, 女/是 20, 男/否 30, 女/否 40
//   项目类别 重点 for every third (P0, P3, …), else 联合攻关
//   q2a of P0..P9: 3, 5, "", abc, 8, 1.5, 10, 5, abc, 1,5; empty after
// tdc_ktcc: P0 3 of category 1 and 1 of 8; P1 1 of 1; P2 6 of 1; an orphan project X 2 of 1.
void addPerformance(testsupport::TempDatabase &db);

} // namespace fixture
