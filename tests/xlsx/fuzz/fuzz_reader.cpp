// Feeds the .xlsx reader arbitrary input.  The first byte chooses how: bit 0 set means "the rest is the
// sheet part" and bit 1 "the rest is the shared strings", each put into an otherwise sound workbook, so
// that mutations reach the XML without having to keep the archive and its checksums intact; else the
// rest is a file image.
#include "XlsxReader.h"
#include "Zip.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char kRootRels[] =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";
const char kBook[] = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                     "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                     "<sheet name=\"DBGrid1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
const char kBookRels[] =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
    "Target=\"sharedStrings.xml\"/></Relationships>";
const char kSheet[] = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>";
const char kStrings[] =
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>名</t></si></sst>";

QByteArray workbook(std::string_view sheet, std::string_view strings)
{
    std::FILE *f = std::tmpfile();
    if (!f)
        abort();
    {
        xlsx::ZipWriter zip(f, 0);
        zip.add("_rels/.rels", kRootRels);
        zip.add("xl/workbook.xml", kBook);
        zip.add("xl/_rels/workbook.xml.rels", kBookRels);
        zip.add("xl/worksheets/sheet1.xml", sheet);
        zip.add("xl/sharedStrings.xml", strings);
        if (!zip.finish())
            abort();
    }
    QByteArray image(qsizetype(std::ftell(f)), '\0');
    std::rewind(f);
    if (std::fread(image.data(), 1, size_t(image.size()), f) != size_t(image.size()))
        abort();
    std::fclose(f);
    return image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);
    QByteArray image;
    if (data[0] & 1)
        image = workbook(rest, kStrings);
    else if (data[0] & 2)
        image = workbook(kSheet, rest);
    else
        image = QByteArray(rest.data(), qsizetype(rest.size()));
    const xls::ReadResult r = xlsx::readWorkbookData(image);
    if (r.ok == r.error.isEmpty())
        return 0;
    abort(); // every input is either read or refused with a message
}
