"""The fixture: a few dozen rows per table in which every kind of question gets plain answers and the
awkward ones (signs, blanks, 十年, 1e3, bare 其它/有, blank-only multi-choice, dates with and without
time, 2010-02-30, 1970-1-5, values no item explains, trailing blanks, outputs of an unknown project
or category, skip rules answered and not), spread so that each question gets a mix."""

from questionnaires import CHOICE, DATE, DATETIME, MULTI, NUMBER, TEXT, XMFZR

ROWS = {"kyglz": 40, "flyxgz": 36, "xmfzr": 48, "ktcc": 75}

NUMBERS = ["12", "3.5", ".5", "3.", " 7 ", "0", "-3", "十年", "1e3", ".", "", "  ", "12345678", "1,5", "+2", "8 ",
           "25", "4"]
YEARS = ["2005", "2010", " 1999 ", "1949", "1948", "2099", "19", "2010.5", "十年", "", "-2005", "20 05", "2005.",
         "2012", " 2010"]
DATES = ["1968-05-06", "1968-05-06 00:00:00", "1970-1-5", "2010-02-30", "1900-01-01", "", "1968/05/06", "不详",
         " 1975-03-01 ", "1980-12-31", "1975-3-1 8:05", "1980-12-31 ", "1969-02-29", "1972-02-29"]
DATETIMES = ["2010-01-01 00:00:00", "2010-01-01", " 2010-01-01", "2011-03-04 10:20:30", "2011-03-04 10:20",
             "2010-02-30 00:00:00", "1970-1-5", "", "2011-13-01", "2011-03-04 25:00:00", "2012-06-30 23:59:59 ",
             "2012/06/30", "2012-06-30 00:00:00", "  "]
TEXTS = ["某某", "", "  ", " 带空格 ", "不详", "其它", "意见|建议"]
MULTIS = ["社区的医疗与服务能力", "社区的医疗与服务能力|为医改政策的建立提供依据",
          " 社区医疗服务及重大疾病防治模式的转变 | 提高并普及了首都基层医疗机构的科研意识与能力 ", "其它(义诊)",
          "为医改政策的建立提供依据|其它(巡诊|义诊)", "没什么作用", "没什么作用|社区的医疗与服务能力", "", " | ", "|",
          "社区的医疗与服务能力||其它(送医)", "社区的医疗与服务能力|不详", "其它", "  ", "没什么作用 ",
          "提高并普及了首都基层医疗机构的科研意识与能力|社区的医疗与服务能力"]
QUESTION9_EXTRA = ["不了解", "不了解|其它(不清楚)", " 不了解 "]


def choice_pool(q):
    items = q.items
    pool = list(items) + [items[0] + " ", " " + items[-1].strip(), "", "   ", "", "不详", items[1] + "  ",
                          items[0]]
    if q.text_item is not None:
        head = items[q.text_item].strip()
        pool += [head + "(北京市自然科学基金)", head, head + "()", head + "(巡诊|义诊)", head + " (x)",
                 " " + head + "(前有空格) "]
    return pool


def pool(q):
    if q.kind == CHOICE:
        return choice_pool(q)
    if q.kind == MULTI:
        return MULTIS + (QUESTION9_EXTRA if "不了解" in q.items else [])
    if q.kind == NUMBER:
        return YEARS if q.year_from else NUMBERS
    if q.kind == DATE:
        return DATES
    if q.kind == DATETIME:
        return DATETIMES
    return TEXTS


def sparse(values, i):
    """Mostly nothing: a column the form never shows, or a skipped question."""
    return values[i // 4 % len(values)] if i % 4 == 3 else ""


def survey_rows(kind, questions):
    rows = []
    for i in range(ROWS[kind]):
        row = {}
        for k, q in enumerate(questions):
            values = pool(q)
            value = values[(i + 5 * k) % len(values)]
            if q.hidden:
                value = sparse(values, i + k)
            row[q.column] = value
        rows.append(row)
    if kind == "xmfzr":
        for i, row in enumerate(rows):
            # Trailing blanks on some project names: the outputs join them trimmed.
            row["项目名称"] = "项目%02d" % i + (" " if i % 5 == 2 else "")
            row["项目编号"] = "BH%02d" % i
            row["项目分类"] = ["临床医学", "卫生管理", "卫生管理 ", "其它", "", "不详", " 其它", "其它(义诊)"][i % 8]
            for choice, text in (("项目分类", "项目分类其他"), ("单位性质", "单位性质其他"),
                                 ("单位性质1", "单位性质其他1")):
                if row[choice].strip() == "其它":
                    row[text] = ["义诊", "", "  "][i % 3]
                else:
                    row[text] = sparse(["多写的", "  "], i)
            effect = [q for q in XMFZR if q.column == "qq10"][0]
            for n, column in enumerate(("qq10", "qq11", "qq12")):
                if row["项目分类"].strip() == "卫生管理":
                    row[column] = choice_pool(effect)[(i + n) % len(choice_pool(effect))]
                else:
                    row[column] = sparse(["很大", "不详"], i + n)
    return rows


def output_rows(projects):
    names = [p.strip() for p in projects]
    xmmc = names[:12] + [names[2] + " ", names[7] + " ", "不存在的项目", " ", ""]
    codes = [str(c) for c in range(1, 14)] + [" 3", "14", "", "x", "13 ", "0", "1"]
    rows = []
    for i in range(ROWS["ktcc"]):
        rows.append({
            "xmmc": xmmc[i % len(xmmc)],
            "txsj": DATES[i % len(DATES)],
            "name": "产出%d" % i,
            "name1": TEXTS[i % len(TEXTS)],
            "xh": ["1", "2", " 3", "", "x", "4", "5"][i % 7],
            "l_date": YEARS[i % len(YEARS)],
            "l_num": ["1", "是", "", "2005"][i % 4],
            "l_num1": ["", "3.5", "本单位"][i % 3],
            "l_num2": ["A4大小", "", "2"][i % 3],
            "l_sfzr": ["0", "1", "", "编委"][i % 4],
            "dm": codes[i % len(codes)],
        })
    return rows
