// Writes ui/'s resource table as a resource script for windres: the ten dialogs as DIALOGEX
// templates and the two group icons as .ico files beside it. Built for and run on the build machine
// during the Windows build, so the Windows tool's dialogs and icons come from the same one table as
// the Linux tool's. Usage: resource_script_writer FOLDER (writes FOLDER/teloq.rc and its icons).
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ui/resource_script.h"

namespace {

// A quoted resource script string: quotes doubled, backslashes and control bytes as octal escapes.
std::string Quoted(const char* text)
{
    std::string out = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        auto byte = static_cast<unsigned char>(*c);
        if (byte == '"') {
            out += "\"\"";
        } else if (byte == '\\' || byte < 0x20 || byte == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\%03o", byte);
            out += escape;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out + "\"";
}

std::string Hex(DWORD value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

std::string Language(WORD language)
{
    return "LANGUAGE " + std::to_string(language & 0x3ff) + ", " + std::to_string(language >> 10) + "\n";
}

void Put(std::vector<unsigned char>& out, unsigned value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// One icon file with the template's single image: its colour bits and its mask, bottom row first as
// a device-independent bitmap stores them, the bitmap twice the icon's height (colour and mask).
std::vector<unsigned char> IconFile(const IconTemplate& icon)
{
    int colourRow = icon.width * icon.bitsPerPixel / 8, maskRow = (icon.width + 31) / 32 * 4;
    int colours = 1 << icon.bitsPerPixel;
    unsigned imageSize = 40 + colours * 4 + (colourRow + maskRow) * icon.height;
    std::vector<unsigned char> out;
    Put(out, 0, 2), Put(out, 1, 2), Put(out, 1, 2);  // an icon file with one image
    out.push_back(static_cast<unsigned char>(icon.width)), out.push_back(static_cast<unsigned char>(icon.height));
    out.push_back(static_cast<unsigned char>(colours < 256 ? colours : 0)), out.push_back(0);
    Put(out, 1, 2), Put(out, icon.bitsPerPixel, 2), Put(out, imageSize, 4), Put(out, 22, 4);
    Put(out, 40, 4), Put(out, icon.width, 4), Put(out, icon.height * 2, 4), Put(out, 1, 2);
    Put(out, icon.bitsPerPixel, 2), Put(out, 0, 4), Put(out, (colourRow + maskRow) * icon.height, 4);
    Put(out, 0, 4), Put(out, 0, 4), Put(out, colours, 4), Put(out, 0, 4);
    for (int i = 0; i < colours; ++i) {
        DWORD rgb = icon.palette[i];
        out.push_back(rgb & 0xff), out.push_back(rgb >> 8 & 0xff), out.push_back(rgb >> 16 & 0xff), out.push_back(0);
    }
    for (int y = icon.height - 1; y >= 0; --y) {
        out.insert(out.end(), icon.pixels + y * colourRow, icon.pixels + (y + 1) * colourRow);
    }
    int maskBytes = icon.width / 8;
    for (int y = icon.height - 1; y >= 0; --y) {
        out.insert(out.end(), icon.mask + y * maskBytes, icon.mask + (y + 1) * maskBytes);
        out.insert(out.end(), maskRow - maskBytes, 0);
    }
    return out;
}

std::string DialogText(const DialogTemplate& dialog)
{
    std::string out = Language(dialog.language);
    out += std::to_string(dialog.id) + " DIALOGEX " + std::to_string(dialog.x) + ", " + std::to_string(dialog.y) +
           ", " + std::to_string(dialog.cx) + ", " + std::to_string(dialog.cy) + "\n";
    out += "STYLE " + Hex(dialog.style) + "\nEXSTYLE " + Hex(dialog.exStyle) + "\n";
    out += "CAPTION " + Quoted(dialog.caption) + "\n";
    out += "FONT " + std::to_string(dialog.pointSize) + ", " + Quoted(dialog.faceName) + ", 0, 0, 0\nBEGIN\n";
    for (int i = 0; i < dialog.itemCount; ++i) {
        const DialogItemTemplate& item = dialog.items[i];
        // An icon control's text names its group icon by number ("#106"): an ordinal in the template.
        std::string text = item.text[0] == '#' ? std::string(item.text + 1) : Quoted(item.text);
        int id = item.id == 0xFFFF ? -1 : item.id;
        out += "    CONTROL " + text + ", " + std::to_string(id) + ", " + Quoted(item.className) + ", " +
               Hex(item.style) + ", " + std::to_string(item.x) + ", " + std::to_string(item.y) + ", " +
               std::to_string(item.cx) + ", " + std::to_string(item.cy) + "\n";
    }
    return out + "END\n\n";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: resource_script_writer FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];
    const ResourceScript& script = TeloqResourceScript;
    std::string rc = "// Generated from ui/resource_script.cpp by windows/resource_script_writer.cpp: do not edit.\n\n";
    for (int i = 0; i < script.iconCount; ++i) {
        const IconTemplate& icon = script.icons[i];
        std::string name = "icon" + std::to_string(icon.groupId) + ".ico";
        std::vector<unsigned char> bytes = IconFile(icon);
        std::ofstream(folder + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        rc += Language(icon.language) + std::to_string(icon.groupId) + " ICON " + Quoted(name.c_str()) + "\n\n";
    }
    for (int i = 0; i < script.dialogCount; ++i) {
        rc += DialogText(script.dialogs[i]);
    }
    std::ofstream out(folder + "/teloq.rc", std::ios::binary);
    out << rc;
    return out ? 0 : 1;
}
