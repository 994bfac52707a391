// The calibration document builder and the tables of the calibration
// subtrees per platform.
#include "calibdoc.h"

#include <cjson/cJSON.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <sstream>

namespace iqtest {

namespace {

// Turns a flat table of path rows into two JSON files, a UI description and an IQ file, and loads
// both into a fresh document. Rows are first merged into one tree of groups, lists and leaves;
// both files are then printed from that tree, so their structure agrees. A value the table leaves
// empty is computed from a hash of its full path, so a test can work out the number the file holds
// from the path alone. Loading takes the UI file before the IQ file, and a reload replaces both
// the document and its parser.
struct Node
{
    enum Kind { Group, List, Leaf };
    std::string name;
    Kind kind = Group;
    std::vector<std::unique_ptr<Node>> children; // members (a list's item template)
    int items = 0;                               // a list's largest item count
    // Nested lists can differ in length per parent item, so counts are kept under the concrete
    // path, such as "/a/1/b"; items holds the largest and stands in for a parent item that had no
    // rows of its own.
    std::map<std::string, int> itemsAt;          // item count by the list's full path
    CalibRow row;                                // a leaf's attributes (first row seen)
    std::map<std::string, std::string> values;   // a leaf's values by full path

    // Finds a member by name or appends it, so rows sharing a prefix meet in one node. The kind
    // counts only on creation; an existing node keeps its own. The returned pointer stays valid as
    // children grows because each node is owned on the heap.
    Node *child(const std::string &childName, Kind childKind)
    {
        for (auto &c : children)
            if (c->name == childName)
                return c.get();
        children.push_back(std::make_unique<Node>());
        children.back()->name = childName;
        children.back()->kind = childKind;
        return children.back().get();
    }
};

bool isNumber(const std::string &s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

std::vector<std::string> segments(const std::string &path)
{
    std::vector<std::string> out;
    std::stringstream in(path);
    std::string s;
    while (std::getline(in, s, '/'))
        if (!s.empty())
            out.push_back(s);
    return out;
}

// Walks the path and creates missing nodes. For "/a/list/1/name" it makes group a, then list with
// a count of 2 (index 1 plus 1), skips the "1" and stores leaf name. Members from all indexes
// merge into one template, told apart only by the full path in values.
void insert(Node &root, const CalibRow &row)
{
    const std::vector<std::string> parts = segments(row.path);
    Node *cur = &root;
    std::string at;
    for (size_t i = 0; i < parts.size(); ++i) {
        at += "/" + parts[i];
        const bool last = i + 1 == parts.size();
        if (last) {
            Node *leaf = cur->child(parts[i], Node::Leaf);
            if (leaf->values.empty())
                leaf->row = row;
            // Keyed by the path as written, while emitNode looks it up by a rebuilt path, so rows
            // need a leading slash and no doubled ones. A repeated path overwrites the earlier
            // value.
            leaf->values[row.path] = row.value;
            return;
        }
        if (isNumber(parts[i + 1])) {
            Node *list = cur->child(parts[i], Node::List);
            const int n = std::stoi(parts[i + 1]) + 1;
            list->items = std::max(list->items, n);
            list->itemsAt[at] = std::max(list->itemsAt[at], n);
            at += "/" + parts[i + 1];
            cur = list;
            ++i;
        } else {
            cur = cur->child(parts[i], Node::Group);
        }
    }
}

// 32-bit FNV-1a: the unsigned product wraps modulo 2^32 as the hash requires, and the uint8_t cast
// gives the same result whether char is signed or not.
uint32_t fnv(const std::string &s)
{
    uint32_t h = 2166136261u;
    for (char c : s) {
        h ^= uint8_t(c);
        h *= 16777619u;
    }
    return h;
}

std::string number(double v)
{
    std::ostringstream out;
    out.precision(12);
    out << v;
    return out.str();
}

const CalibEnum *findEnum(const std::vector<CalibEnum> &enums, const std::string &name)
{
    for (const CalibEnum &e : enums)
        if (e.name == name)
            return &e;
    return nullptr;
}

// A row of type f32 with size 4 and digit 2 gives "type='f32', size='[1 4]', digit='2',
// default='[0]'". Size is left out for single values, digit when negative.
std::string attributeText(const CalibRow &row, const std::vector<CalibEnum> &enums)
{
    std::string a = "type='" + row.type + "'";
    if (row.size > 1)
        a += ", size='[1 " + std::to_string(row.size) + "]'";
    if (row.digit >= 0)
        a += ", digit='" + std::to_string(row.digit) + "'";
    if (row.type == "enum") {
        a += ", enum_def='" + row.enumDef + "'";
        const CalibEnum *e = findEnum(enums, row.enumDef);
        a += ", default='" + (e && !e->texts.empty() ? e->texts.front().first : std::string("none")) + "'";
    } else if (row.type == "string") {
        a += ", default='x'";
    } else {
        a += row.size > 1 ? ", default='[0]'" : ", default='0'";
    }
    return a;
}

// Text that is not valid JSON becomes a null member instead of a null pointer, so the member is
// still present.
cJSON *parseValue(const std::string &text)
{
    cJSON *v = cJSON_Parse(text.c_str());
    return v ? v : cJSON_CreateNull();
}

void emitNode(const Node &node, const std::string &prefix, bool ui, cJSON *parent, const std::vector<CalibEnum> &enums)
{
    const std::string path = prefix + "/" + node.name;
    switch (node.kind) {
    case Node::Group: {
        if (ui)
            cJSON_AddStringToObject(parent, ("@" + node.name).c_str(), "type='struct'");
        cJSON *obj = cJSON_AddObjectToObject(parent, node.name.c_str());
        for (const auto &c : node.children)
            emitNode(*c, path, ui, obj, enums);
        break;
    }
    case Node::List: {
        if (ui)
            cJSON_AddStringToObject(parent, ("@" + node.name).c_str(), "type='struct_list'");
        cJSON *arr = cJSON_AddArrayToObject(parent, node.name.c_str());
        const auto own = node.itemsAt.find(path);
        const int count = own != node.itemsAt.end() ? own->second : node.items;
        const int n = ui ? std::min(count, 1) : count;
        for (int i = 0; i < n; ++i) {
            cJSON *obj = cJSON_CreateObject();
            for (const auto &c : node.children)
                emitNode(*c, path + "/" + std::to_string(i), ui, obj, enums);
            cJSON_AddItemToArray(arr, obj);
        }
        break;
    }
    case Node::Leaf: {
        if (ui)
            cJSON_AddStringToObject(parent, ("@" + node.name).c_str(), attributeText(node.row, enums).c_str());
        const auto it = node.values.find(path);
        // A copy, so the path can be set to this item's: the template's row holds the path first
        // seen, and deriving from that would give all items the same value.
        CalibRow row = node.row;
        row.path = path;
        row.value = it != node.values.end() ? it->second : std::string();
        cJSON_AddItemToObject(parent, node.name.c_str(),
                              parseValue(row.value.empty() ? derivedValue(row, enums) : row.value));
        break;
    }
    }
}

QByteArray documentText(const Node &root, bool ui, const std::vector<CalibEnum> &enums)
{
    cJSON *top = cJSON_CreateObject();
    if (ui) {
        cJSON *defs = cJSON_AddObjectToObject(top, "@enum");
        for (const CalibEnum &e : enums) {
            cJSON *def = cJSON_AddObjectToObject(defs, e.name.c_str());
            for (const auto &t : e.texts)
                cJSON_AddNumberToObject(def, t.first.c_str(), t.second);
        }
    } else {
        cJSON_AddStringToObject(top, "version", "v1");
    }
    cJSON *mains = cJSON_AddArrayToObject(top, "main_scene");
    cJSON *main = cJSON_CreateObject();
    cJSON_AddItemToArray(mains, main);
    cJSON_AddStringToObject(main, "name", "normal");
    cJSON *subs = cJSON_AddArrayToObject(main, "sub_scene");
    cJSON *sub = cJSON_CreateObject();
    cJSON_AddItemToArray(subs, sub);
    cJSON_AddStringToObject(sub, "name", "day");
    cJSON *isp = cJSON_AddObjectToObject(sub, "scene_isp21");
    for (const auto &c : root.children)
        emitNode(*c, "", ui, isp, enums);
    // cJSON allocates the printed text, so it goes back through cJSON_free once QByteArray has
    // copied it; deleting top frees the whole attached tree.
    char *text = cJSON_Print(top);
    QByteArray bytes(text);
    cJSON_free(text);
    cJSON_Delete(top);
    return bytes;
}

bool loadDocument(CalibDocument &d, const QString &iqPath)
{
    // The parser was built on a raw pointer to the old document, so it is dropped before that
    // document is replaced.
    d.parser.reset();
    d.doc = std::make_unique<IQGroupFilter>();
    d.parser = std::make_unique<JsonParser>(d.doc.get());
    d.parser->loadUIFile(d.uiPath);
    d.doc->enumDefs = JsonParser::parseEnumDefinitions(d.uiPath);
    return d.parser->loadIQFileWithScene(iqPath, 0);
}

} // namespace

std::vector<CalibEnum> awbEnums()
{
    return {
        {"AwbDownScale", {{"CALIB_AWB_DS_4X4", 0}, {"CALIB_AWB_DS_8X8", 1}, {"CALIB_AWB_DS_16X8", 2}}},
        {"AwbBlkMeasureV21", {{"CALIB_AWB_BLK_STAT_MODE_ALL_V201", 0}, {"CALIB_AWB_BLK_STAT_MODE_WP_V201", 1}}},
        {"AwbBlkMeasureV32", {{"CALIB_AWB_BLK_STAT_MODE_AL_V201", 0}, {"CALIB_AWB_BLK_STAT_MODE_WP_V201", 1}}},
        {"AwbHdrFrameMode",
         {{"CALIB_AWB_HDR_FRAME_CHOOSE_MODE_MANUAL", 0}, {"CALIB_AWB_HDR_FRAME_CHOOSE_MODE_AUTO", 1}}},
        {"AwbRawSelect",
         {{"CALIB_AWB_INPUT_RAW_FIXED", 0},
          {"CALIB_AWB_INPUT_RAW_AUTO", 1},
          {"CALIB_AWB_INPUT_BAYERNR", 3},
          {"CALIB_AWB_INPUT_DRC", 4}}},
        {"AwbWindowMode", {{"CALIB_AWB_WINDOW_CFG_AUTO", 0}, {"CALIB_AWB_WINDOW_CFG_FIXED", 1}}},
        // 2 is shared: GetEnumString answers the later text.
        {"AwbDoorType",
         {{"CALIB_AWB_DOOR_TYPE_INDOOR", 1},
          {"CALIB_AWB_DOOR_TYPE_AMBIGUOUS_OLD", 2},
          {"CALIB_AWB_DOOR_TYPE_AMBIGUITY", 2},
          {"CALIB_AWB_DOOR_TYPE_OUTDOOR", 3}}},
        {"AwbDomain", {{"CALIB_AWB_EXTRA_RANGE_DOMAIN_UV", 0}, {"CALIB_AWB_EXTRA_RANGE_DOMAIN_XY", 1}}},
        {"AwbExtraMode", {{"CALIB_AWB_EXCLUDE_WP_MODE", 1}, {"CALIB_AWB_ETR_LIGHT_SOUR_MODE", 3}}},
        {"AwbEarlierMode", {{"CALIB_AWB_EARLACT_XYREG_AUTO", 0}, {"CALIB_AWB_EARLACT_XYREG_FIXED", 1}}},
        {"GammaSegnum", {{"GAMMATYPE_LOG", 0}, {"GAMMATYPE_EQU", 1}}},
        {"SensorMode", {{"lcg", 0}, {"hcg", 1}}},
    };
}

// The hash picks a start and k moves on from it, so neighbours in a numeric array differ. With h %
// 250 equal to 249, a u8 array begins 250, 1, 2. Enums ignore k.
std::string derivedValue(const CalibRow &row, const std::vector<CalibEnum> &enums)
{
    const uint32_t h = fnv(row.path);
    const std::string &t = row.type;
    auto one = [&](int k) -> std::string {
        if (t == "bool")
            return std::to_string((h + uint32_t(k)) % 2);
        if (t == "u8")
            return std::to_string((h + uint32_t(k)) % 250 + 1);
        if (t == "u16")
            return std::to_string(h % 30000 + uint32_t(k) + 1);
        if (t == "u32")
            return std::to_string(h % 1000000 + uint32_t(k) + 1);
        // The cast to int comes before the subtraction; in unsigned arithmetic a value below the
        // offset would wrap to a huge number.
        if (t == "s8")
            return std::to_string(int((h + uint32_t(k)) % 200) - 100);
        if (t == "s16")
            return std::to_string(int(h % 20000) - 10000 + k);
        if (t == "s32")
            return std::to_string(int(h % 2000000) - 1000000 + k);
        if (t == "f32" || t == "f64") {
            // Steps of 1, 0.5 and 0.25 are exact in binary, so f32 and f64 hold them without
            // rounding. A missing digit or one above 1 also uses 0.25: h % 4000 of 9 with k 2
            // gives 12 * 0.25 = 3.
            const double step = row.digit == 0 ? 1.0 : row.digit == 1 ? 0.5 : 0.25;
            return number((double(h % 4000) + 1 + k) * step);
        }
        if (t == "string") {
            char text[16];
            snprintf(text, sizeof text, "\"s%x\"", unsigned((h + uint32_t(k)) % 0xfffff));
            return text;
        }
        if (t == "enum") {
            const CalibEnum *e = findEnum(enums, row.enumDef);
            if (!e || e->texts.empty())
                return "\"none\"";
            return "\"" + e->texts[h % e->texts.size()].first + "\"";
        }
        return "0";
    };
    if (row.size <= 1)
        return one(0);
    std::string out = "[";
    for (int k = 0; k < row.size; ++k)
        out += (k ? "," : "") + one(k);
    return out + "]";
}

CalibDocument::CalibDocument(const CalibRows &rows, const std::vector<CalibEnum> &enums)
{
    Node root;
    for (const CalibRow &row : rows)
        insert(root, row);
    uiPath = dir.path(QStringLiteral("calib_ui.json"));
    iqPath = dir.path(QStringLiteral("calib_iq.json"));
    writeFile(uiPath, documentText(root, true, enums));
    writeFile(iqPath, documentText(root, false, enums));
    loaded = loadDocument(*this, iqPath);
}

std::string CalibDocument::json(const QString &path) { return print(node(*doc, path)); }

// Saving comes first because loading discards the current document, and with it whatever pointers
// a test took into it. A failed save returns with the current document still in place; loaded
// keeps the constructor's result either way.
bool CalibDocument::saveAndReload()
{
    const QString saved = dir.path(QStringLiteral("saved_iq.json"));
    if (!doc->SaveIQFile(saved))
        return false;
    return loadDocument(*this, saved);
}

CalibRows &operator+=(CalibRows &a, const CalibRows &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace iqtest
