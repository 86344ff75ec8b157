"""How a stored answer reads, stated here apart from the program: what a form could have written counts
as an answer, the rest gets one of four statuses.

- Blanks around the text and around each item are dropped; blank-only text is empty.
- A single choice is one of its items, or the 其它/有 item with its text in parentheses ("其它(义诊)");
  bare "其它"/"有" is that item.  Anything else is not among the items.
- A multi-choice is items joined by "|", empty pieces passed over; the text of "其它(…)" may hold "|".
  A piece that is no item: not among the items.  An item that stands alone ticked with others: invalid.
- A number is ASCII digits with at most one full stop (no sign, exponent, Chinese numeral); longer than
  the form's field: invalid; a year field four digits from its lower bound up to this year.
- A date is year-month-day with "-", month and day with or without a leading zero, optionally a blank
  and hh:mm[:ss]; it must be a real day and time.
- Empty is not applicable where the form never asks the question (hidden) or its skip rule says the
  row was not asked it; an answer given there still counts.
"""

import datetime
import re

from questionnaires import CHOICE, DATE, DATETIME, MULTI, NUMBER, TEXT

ANSWERED, EMPTY, NOT_AMONG, INVALID, NOT_APPLICABLE = "有效", "未填", "不在选项中", "无效", "不适用"
STATUSES = [EMPTY, NOT_AMONG, INVALID, NOT_APPLICABLE]

BLANKS = " \t\r\n\u3000\u00a0"


def trim(text):
    return text.strip(BLANKS)


class Reading:
    def __init__(self, status, items=(), number=None, date=None):
        self.status = status
        self.items = set(items)
        self.number = number
        self.date = date


def _plain(q, piece):
    for i, item in enumerate(q.items):
        if trim(item) == piece:
            return i
    return None


def _with_text(q, piece):
    """Whether `piece` is the 其它/有 item written with its text."""
    if q.text_item is None:
        return False
    head = trim(q.items[q.text_item]) + "("
    return len(piece) >= len(head) + 1 and piece.startswith(head) and piece.endswith(")")


def _choice(q, t):
    i = _plain(q, t)
    if i is not None:
        return Reading(ANSWERED, [i])
    if _with_text(q, t):
        return Reading(ANSWERED, [q.text_item])
    return Reading(NOT_AMONG)


def _multi(q, t):
    pieces = t.split("|")
    ticked, unknown = set(), []
    i = 0
    while i < len(pieces):
        piece = trim(pieces[i])
        if not piece:
            i += 1
            continue
        item = _plain(q, piece)
        if item is not None:
            ticked.add(item)
            i += 1
            continue
        # "其它(…)" whose text holds bars: up to the last piece after which only items (or nothing) follow.
        end = None
        for last in range(len(pieces) - 1, i - 1, -1):
            rest_are_items = all(not trim(p) or _plain(q, trim(p)) is not None for p in pieces[last + 1:])
            if rest_are_items and _with_text(q, trim("|".join(pieces[i:last + 1]))):
                end = last
                break
        if end is not None:
            ticked.add(q.text_item)
            i = end + 1
            continue
        unknown.append(piece)
        i += 1
    if not ticked and not unknown:
        return None  # bars and blanks only
    if unknown:
        return Reading(NOT_AMONG, ticked)
    if len(ticked) > 1 and any(e in ticked for e in q.exclusive):
        return Reading(INVALID, ticked)
    return Reading(ANSWERED, ticked)


def _number(q, t, this_year):
    if not re.fullmatch(r"[0-9]*\.?[0-9]*", t) or not re.search(r"[0-9]", t):
        return Reading(INVALID)
    if q.max_len and len(t) > q.max_len:
        return Reading(INVALID)
    if q.year_from:
        if not re.fullmatch(r"[0-9]{4}", t) or t > str(this_year) or t < q.year_from:
            return Reading(INVALID)
    return Reading(ANSWERED, number=float(t))


def _date(q, t):
    m = re.fullmatch(r"([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})(?: +([0-9]{1,2}):([0-9]{2})(?::([0-9]{2}))?)?", t)
    if not m:
        return Reading(INVALID)
    try:
        day = datetime.date(int(m.group(1)), int(m.group(2)), int(m.group(3)))
        if m.group(4) is not None:
            datetime.time(int(m.group(4)), int(m.group(5)), int(m.group(6) or 0))
    except ValueError:
        return Reading(INVALID)
    return Reading(ANSWERED, date=day)


def skipped(q, row):
    if q.hidden:
        return True
    if q.asked_if:
        column, values = q.asked_if
        return trim(row.get(column, "")) not in values
    return False


def read(q, stored, row, this_year):
    t = trim(stored)
    if t and q.unanswered and t == q.unanswered:
        t = ""
    r = None
    if t:
        if q.kind == CHOICE:
            r = _choice(q, t)
        elif q.kind == MULTI:
            r = _multi(q, t)
        elif q.kind == NUMBER:
            r = _number(q, t, this_year)
        elif q.kind in (DATE, DATETIME):
            r = _date(q, t)
        else:
            assert q.kind == TEXT
            r = Reading(ANSWERED)
    if r is None:
        r = Reading(NOT_APPLICABLE if skipped(q, row) else EMPTY)
    return r
