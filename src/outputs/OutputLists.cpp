#include "outputs/OutputLists.h"

#include "outputs/Unit_ktcc.h"
#include "outputs/Unit_ktcg.h"
#include "outputs/Unit_ktzl.h"
#include "outputs/Unit_sbjkt.h"
#include "outputs/Unit_sci.h"
#include "outputs/Unit_tjyqk.h"
#include "outputs/Unit_zbcbzz.h"

OutputLists::OutputLists(db::Connection &connection, std::function<QString()> currentCategory, QWidget *parent)
    : m_sci(new Tfrm_ktcc_sci(connection, currentCategory, parent)),
      m_tjyqk(new Tfrm_ktcc_tjyqk(connection, currentCategory, parent)),
      m_zbcbzz(new Tfrm_ktcc_zbcbzz(connection, currentCategory, parent)),
      m_sbjkt(new Tfrm_ktcc_sbjkt(connection, currentCategory, parent)),
      m_ktzl(new Tfrm_ktcc_ktzl(connection, currentCategory, parent)),
      m_ktcg(new Tfrm_ktcc_ktcg(connection, currentCategory, parent)),
      m_ktcc(new Tfrm_ktcc(connection, currentCategory, parent))
{
}

OutputLists::~OutputLists()
{
    // The parent may have freed them already; QPointer knows.
    delete m_sci.data();
    delete m_tjyqk.data();
    delete m_zbcbzz.data();
    delete m_sbjkt.data();
    delete m_ktzl.data();
    delete m_ktcg.data();
    delete m_ktcc.data();
}

outputs::OutputListWindow *OutputLists::listFor(const QString &dm) const
{
    bool ok = false;
    const int code = dm.toInt(&ok);
    if (!ok || dm != QString::number(code))
        return nullptr;
    switch (code) {
    case 1: return m_sci;
    case 2: return m_tjyqk;
    case 3: case 4: case 5: case 6: return m_zbcbzz;
    case 7: return m_sbjkt;
    case 8: case 9: return m_ktzl;
    case 10: case 11: case 12: return m_ktcg;
    case 13: return m_ktcc;
    default: return nullptr;
    }
}

QDialog *OutputLists::windowFor(const QString &dm) const
{
    return listFor(dm);
}

bool OutputLists::prepare(const QString &dm)
{
    outputs::OutputListWindow *w = listFor(dm);
    return w && w->prepareOpening();
}

void OutputLists::exec(const QString &dm)
{
    if (outputs::OutputListWindow *w = listFor(dm))
        w->exec();
}

Tfrm_ktcc_sci *OutputLists::frm_ktcc_sci() const { return m_sci; }
Tfrm_ktcc_tjyqk *OutputLists::frm_ktcc_tjyqk() const { return m_tjyqk; }
Tfrm_ktcc_zbcbzz *OutputLists::frm_ktcc_zbcbzz() const { return m_zbcbzz; }
Tfrm_ktcc_sbjkt *OutputLists::frm_ktcc_sbjkt() const { return m_sbjkt; }
Tfrm_ktcc_ktzl *OutputLists::frm_ktcc_ktzl() const { return m_ktzl; }
Tfrm_ktcc_ktcg *OutputLists::frm_ktcc_ktcg() const { return m_ktcg; }
Tfrm_ktcc *OutputLists::frm_ktcc() const { return m_ktcc; }
