"""The questionnaires as the paper forms and their entry windows have them, written out here on their own.

This is the cross-check's own knowledge of the questions: stored column, variable name in the analysis
files, kind of answer, items in the form's order (blanks included), the form's field limits, year bounds
and skip rules.  It is kept apart from the program's description on purpose, so that a fault there
shows up as a difference here.
"""

CHOICE, MULTI, NUMBER, DATE, DATETIME, TEXT = "choice", "multi", "number", "date", "datetime", "text"


class Q:
    def __init__(self, column, var, kind, items=(), text_item=None, exclusive=(), hidden=False, max_len=0,
                 year_from=None, unanswered=None, asked_if=None, text_column=None, labels=None):
        self.column = column
        self.var = var
        self.kind = kind
        self.items = list(items)
        self.text_item = text_item  # the item stored with its typed text, "其它(…)", "有(…)"
        self.exclusive = list(exclusive)  # items that stand alone
        self.hidden = hidden  # kept in the row, never asked
        self.max_len = max_len  # characters the form's field takes
        self.year_from = year_from  # a year field's lower bound
        self.unanswered = unanswered  # what the form stores when nothing was picked
        self.asked_if = asked_if  # (column, values): asked only when that column holds one of them
        self.text_column = text_column  # where the text of a plain 其它 is kept
        self.labels = labels or list(items)  # what the items mean (the output categories' names)


GOALS = ["促进首都临床医学基础研究", "促进首都临床医学应用研究", "促进首都临床医学技术推广", "其它"]
SATISFACTION = ["很满意", "满意", "一般", "不满意", "很不满意"]
REASONABLE = ["很合理", "基本合理", "无所谓", "不合理", "很不合理"]
OUTCOME = ["很好", "较好", "一般", "不好", "很差"]
SHARE = ["10%以下", "10%-30%", "30%-50%", "50%- 70%", "70%以上"]
DASHED_SHARE = ["10%以下", "10%--30%", "30%--50% ", "50%-- 70%", "70%以上"]
NECESSITY = ["非常必要", "必要", "无所谓", "没必要", "非常没必要"]
EFFECT = ["很大", "较大", "一般", "不大", "很小或无"]
AWARENESS = ["很了解 ", "了解", "不了解"]
UNIT_KIND = ["中央单位", "市直属单位", "军队单位", "行业单位", "区县级单位", "其它"]
UNIT_LEVEL = ["三级", "二级", "一级", "社区"]
HAVE = ["有", "无"]
YES_NO = ["是", "否"]
COMMUNITY = ["社区的医疗与服务能力", "社区医疗服务及重大疾病防治模式的转变", "为医改政策的建立提供依据",
             "提高并普及了首都基层医疗机构的科研意识与能力", "其它", "没什么作用"]
QUESTION9 = ["不了解"] + COMMUNITY


def effect(column, var, **kw):
    return Q(column, var, CHOICE, EFFECT, **kw)


KYGLZ = [
    Q("填写日期", "txrq", DATETIME),
    Q("技术职称", "jszc", CHOICE, ["正高", "副高", "中级及以下"]),
    Q("是否科研部门负责人", "sfkybmfzr", CHOICE, YES_NO),
    Q("科研工作年限", "kygznx", CHOICE, ["10年以上", "5-10年", "5年以下"]),
    Q("单位名称", "dwmc", TEXT),
    Q("单位性质", "dwxz", CHOICE, UNIT_KIND, text_item=5),
    Q("单位级别", "dwjb", CHOICE, UNIT_LEVEL),
    Q("Q1", "q1", CHOICE, GOALS, text_item=3),
    Q("Q2", "q2", CHOICE, SATISFACTION),
    Q("Q3", "q3", CHOICE, REASONABLE),
    Q("Q4", "q4", CHOICE, REASONABLE),
    Q("Q5", "q5", CHOICE, OUTCOME),
    Q("Q6", "q6", CHOICE, REASONABLE),
    Q("Q7", "q7", CHOICE, SHARE),
    Q("Q8", "q8", CHOICE, HAVE, text_item=0),
    Q("Q9", "q9", CHOICE, NECESSITY),
    effect("Q10", "q10"),
    effect("Q11", "q11"),
    effect("Q12", "q12"),
    effect("Q13", "q13"),
    effect("Q14", "q14"),
    Q("Q15", "q15", MULTI, COMMUNITY, text_item=4, exclusive=[5]),
    # "单位未承担过管理课题的不回答": a condition the row does not hold, so an empty answer stays empty.
    effect("Q16", "q16"),
    effect("Q17", "q17", hidden=True),
    Q("Q18", "q18", TEXT),
]

FLYXGZ = [
    Q("填写日期", "txrq", DATETIME),
    Q("技术职称", "jszc", CHOICE, ["正高", "副高", "中级"]),
    Q("工作年限", "gznx", CHOICE, ["10年以上", "5-10年"]),
    Q("单位名称", "dwmc", TEXT),
    Q("单位性质", "dwxz", CHOICE, UNIT_KIND, text_item=5),
    Q("单位级别", "dwjb", CHOICE, UNIT_LEVEL),
] + [Q("Q%d" % n, "q%d" % n, CHOICE, items, text_item=t) for n, (items, t) in enumerate([
    (AWARENESS, None), (GOALS, 3), (HAVE, 0), (NECESSITY, None), (EFFECT, None), (EFFECT, None), (EFFECT, None),
    (EFFECT, None), (SATISFACTION, None), (REASONABLE, None), (REASONABLE, None), (OUTCOME, None),
    (REASONABLE, None), (DASHED_SHARE, None), (HAVE, 0), (NECESSITY, None), (EFFECT, None), (EFFECT, None),
    (EFFECT, None), (EFFECT, None), (EFFECT, None)], start=1)] + [
    Q("Q22", "q22", MULTI, COMMUNITY, text_item=4, exclusive=[5]),
    effect("Q23", "q23"),
    effect("Q24", "q24"),
    Q("Q25", "q25", TEXT),
]

MANAGEMENT = ("项目分类", ["卫生管理"])  # "非管理类课题不回答"
TITLE = ["正高", "副高", "中级及以下"]
DEGREE = ["博士", "硕士", "学士", "学士以下"]
TUTOR = ["博导", "硕导", "不是"]
DUTY = ["科室主任", "科室副主任", "无"]


def count(column, hidden=False, max_len=0):
    return Q(column, column, NUMBER, hidden=hidden, max_len=max_len)


XMFZR = [
    Q("填写日期", "txrq", DATETIME),
    Q("单位名称1", "dwmc1", TEXT, hidden=True),
    Q("单位性质1", "dwxz1", CHOICE, UNIT_KIND, hidden=True, text_column="单位性质其他1"),
    Q("单位性质其他1", "dwxzqt1", TEXT, hidden=True),
    Q("单位级别1", "dwjb1", CHOICE, UNIT_LEVEL, hidden=True),
    Q("立项时间", "lxsj", NUMBER, max_len=4, year_from="1949"),
    Q("职业性质", "zyxz", CHOICE, ["临床医生", "科学研究"]),
    Q("项目名称", "xmmc", TEXT),
    Q("项目编号", "xmbh", TEXT),
    Q("项目类别", "xmlb", CHOICE, ["联合攻关", "重点", "自主创新"]),
    Q("项目分类", "xmfl", CHOICE, ["临床医学", "卫生管理", "其它"], text_column="项目分类其他"),
    Q("项目分类其他", "xmflqt", TEXT, asked_if=("项目分类", ["其它"])),
    Q("姓名", "xm", TEXT),
    Q("性别", "xb", CHOICE, ["男", "女"]),
    Q("出生日期", "csrq", DATE, unanswered="1900-01-01"),
    Q("学位", "xw", CHOICE, DEGREE),
    Q("研究生导师", "yjsds", CHOICE, TUTOR),
    Q("技术职称", "jszc", CHOICE, TITLE),
    Q("业务职务", "ywzw", CHOICE, DUTY),
    Q("行政职务", "xzzw", CHOICE, ["院长", "副院长", "处长", "副处长", "科长", "副科长", "其它", "无"]),
    Q("工作年限", "gznx", NUMBER, max_len=2),
    Q("单位名称", "dwmc", TEXT),
    Q("单位性质", "dwxz", CHOICE, UNIT_KIND, text_column="单位性质其他"),
    Q("单位性质其他", "dwxzqt", TEXT, asked_if=("单位性质", ["其它"])),
    Q("单位级别", "dwjb", CHOICE, UNIT_LEVEL),
    Q("现技术职称", "xjszc", CHOICE, TITLE),
    Q("现学位", "xxw", CHOICE, DEGREE),
    Q("现研究生导师", "xyjsds", CHOICE, TUTOR),
    Q("现业务职务", "xywzw", CHOICE, DUTY),
    Q("现行政职务", "xxzzw", CHOICE, ["院长", "副院长", "处长", " 副处长", "科长", "副科长", "无"]),
    Q("现工作年限", "xgznx", NUMBER, max_len=2),
    Q("q1", "q1", CHOICE, ["超计划完成", "全部按计划完成  ", "有部分未按计划完成 ", "没有按计划完成"]),
] + [count(c, max_len=7) for c in ("q2a", "q2b", "q2c")] + [count("q2d")] + [
    count(c, max_len=2) for c in ("q3a", "q3b", "q3c", "q3d")] + [count("q3e")] + [
    count(c, hidden=c in ("q41a", "q41c", "q43a", "q44d")) for c in (
        "q41a", "q41b", "q41c", "q41d", "q42a", "q42b", "q43a", "q43b", "q44a", "q44b", "q44c", "q44d",
        "q45a", "q45b", "q45c", "q45d", "q46a", "q46b", "q46c", "q46d")] + [
    Q("q47a", "q47a", CHOICE, YES_NO),
    Q("q47b", "q47b", TEXT, hidden=True),
    Q("q48", "q48", TEXT),
    Q("qq1", "qq1", CHOICE, YES_NO),
    Q("qq2", "qq2", CHOICE, YES_NO),
    Q("qq3", "qq3", CHOICE, YES_NO),
] + [effect("qq%d" % n, "qq%d" % n) for n in range(4, 9)] + [
    Q("qq9", "qq9", MULTI, QUESTION9, text_item=5, exclusive=[0, 6]),
] + [effect("qq%d" % n, "qq%d" % n, asked_if=MANAGEMENT) for n in (10, 11, 12)] + [
    Q("qq13", "qq13", TEXT),
    Q("qq14", "qq14", TEXT, hidden=True),
    Q("qq15", "qq15", DATE, hidden=True),
    count("q42c"),
    count("q42d"),
]

CATEGORY_NAMES = ["SCI论文", "统计源期刊论文", "主编出版著作", "参编出版著作", "主编本科统编教材", "参编本科统编教材",
                  "省部级及以上课题", "发明专利", "实用新型专利", "国家级成果", "省部级成果", "其它成果",
                  "新技术、新方法、新标准、新规范、新政策"]

# The outputs table as a whole: its attribute columns change meaning with the category, so only the
# category, the dates and the numbers are read as answers.
KTCC = [
    Q("xmmc", "xmmc", TEXT),
    Q("txsj", "txsj", DATE),
    Q("name", "name", TEXT),
    Q("name1", "name1", TEXT),
    Q("xh", "xh", NUMBER),
    Q("l_date", "l_date", NUMBER),
    Q("l_num", "l_num", TEXT),
    Q("l_num1", "l_num1", TEXT),
    Q("l_num2", "l_num2", TEXT),
    Q("l_sfzr", "l_sfzr", TEXT),
    Q("dm", "dm", CHOICE, [str(c) for c in range(1, 14)], labels=CATEGORY_NAMES),
]

TABLES = [("kyglz", "tdc_kyglz", KYGLZ), ("flyxgz", "tdc_flyxgz", FLYXGZ), ("xmfzr", "tdc_xmfzr", XMFZR),
          ("ktcc", "tdc_ktcc", KTCC)]


def stats_questions(questions, kind):
    """The questions the statistics list: every asked one, a text kept for a plain 其它 with its choice."""
    if kind == "ktcc":
        return [q for q in questions if q.column == "dm"]
    texts = {q.text_column for q in questions if q.text_column}
    return [q for q in questions if not q.hidden and q.column not in texts]
