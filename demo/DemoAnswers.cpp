/*
 * Answers sample order requests with data computed from the request itself, so nothing is stored
 * between calls. answerRequest parses the text, takes the first element under the root as the
 * operation and passes it to the function for that name. That function checks its required fields,
 * fills an Answer document and returns it as text. Names, dates, prices and statuses are picked by
 * hashing field values. A missing field, malformed XML or an unknown operation raises DemoFault.
 * operationOf parses the request separately, just to name the operation.
 */
#include "DemoAnswers.h"

#include <array>
#include <cstdio>
#include <vector>

#include "core/Error.h"
#include "xml/Xml.h"

namespace qpt::demo {

namespace {

using xml::appendElement;

// Looks at direct children only and takes the first match. A missing element and an empty one both
// give "", so callers cannot tell them apart.
std::string field(xmlNode* operation, const char* name) {
    for (xmlNode* child : xml::childElements(operation))
        if (xml::localName(child) == name) return xml::textContent(child);
    return {};
}

std::vector<std::string> fields(xmlNode* operation, const char* name) {
    std::vector<std::string> values;
    for (xmlNode* child : xml::childElements(operation))
        if (xml::localName(child) == name) values.push_back(xml::textContent(child));
    return values;
}

// Blanks alone count as missing, but an accepted value is returned untrimmed, so " 7" and "7" are
// hashed as different texts.
std::string required(xmlNode* operation, const char* name) {
    std::string value = field(operation, name);
    if (value.find_first_not_of(" \t\r\n") == std::string::npos)
        throw DemoFault(std::string(name) + " is required");
    return value;
}

// A stable number from a text, so the same request always gets the same answer.
unsigned seedOf(const std::string& text) {
    unsigned h = 2166136261u;
    // Reading bytes as unsigned char keeps those of letters such as "č" from turning negative
    // where char is signed. The product may overflow: unsigned arithmetic wraps, which is well
    // defined.
    for (unsigned char c : text) h = (h ^ c) * 16777619u;
    return h;
}

// Works in whole cents to avoid rounding; the padding turns 5 into "0.05".
std::string money(unsigned cents) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%u.%02u", cents / 100, cents % 100);
    return buf;
}

// Days stop at 28, so the date exists in every month. Seed 100 with offset 37 gives day 1 + 137 %
// 28 = 26 and month 1 + 40 % 12 = 5, hence "2026-05-26".
std::string date(unsigned seed, int offsetDays) {
    int day = 1 + static_cast<int>((seed + static_cast<unsigned>(offsetDays)) % 28);
    int month = 1 + static_cast<int>((seed / 28 + static_cast<unsigned>(offsetDays)) % 12);
    char buf[16];
    std::snprintf(buf, sizeof buf, "2026-%02d-%02d", month, day);
    return buf;
}

constexpr std::array<const char*, 6> kNames = {"Ana Novak",  "Marko Horvat", "Eva Kovač",
                                               "Luka Zupan", "Nina Krajnc",  "Tim Golob"};
constexpr std::array<const char*, 5> kCities = {"Ljubljana", "Maribor", "Celje", "Koper", "Kranj"};
constexpr std::array<const char*, 3> kStatuses = {"Open", "Shipped", "Cancelled"};

// doc owns the tree and root only points into it, so nodes appended under root are valid only
// while the Answer lives.
struct Answer {
    xml::DocPtr doc = xml::newDocument();
    xmlNode* root = nullptr;
    Answer() {
        xml::setEncoding(doc.get(), "UTF-8");
        root = xml::setRootElement(doc.get(), "OrderResponse");
    }
    std::string text() const { return xml::toText(doc.get()); }
};

// Derives the same five candidate orders for a customer each time, then drops those the filters
// exclude; an empty filter lets everything through. The Orders element is written even when no
// order is left.
void addOrders(xmlNode* parent, const std::string& customer, const std::string& status,
               const std::string& from, const std::string& to, int* count) {
    xmlNode* orders = appendElement(parent, "Orders");
    unsigned seed = seedOf(customer);
    int n = 0;
    for (int i = 0; i < 5; ++i) {
        std::string st = kStatuses[(seed + static_cast<unsigned>(i)) % kStatuses.size()];
        std::string when = date(seed, i * 37);
        if (!status.empty() && st != status) continue;
        // Comparing as text works because date() pads year, month and day to fixed widths. Both
        // bounds are inclusive.
        if (!from.empty() && when < from) continue;
        if (!to.empty() && when > to) continue;
        xmlNode* order = appendElement(orders, "Order");
        // The suffix comes from the candidate's index, not from n, so an order keeps its number
        // whatever filters are set.
        appendElement(order, "OrderNumber",
                      "N-" + std::to_string(seed % 9000 + 1000) + "-" + std::to_string(i + 1));
        appendElement(order, "OrderDate", when);
        appendElement(order, "Status", st);
        // A different shift per order varies the totals. Seed 8000 with i = 0 gives 1000 + 500
        // cents, "15.00".
        appendElement(order, "Total", money((seed >> (i + 3)) % 50000 + 500));
        ++n;
    }
    if (count) *count = n;
}

std::string getCustomer(xmlNode* op) {
    std::string id = required(op, "CustomerId");
    unsigned seed = seedOf(id);
    Answer a;
    xmlNode* c = appendElement(a.root, "Customer");
    appendElement(c, "CustomerId", id);
    appendElement(c, "Name", kNames[seed % kNames.size()]);
    // Dividing the seed first keeps the city from simply following the name. Seed 100 picks name
    // 100 % 6 = 4 and city 14 % 5 = 4.
    appendElement(c, "City", kCities[(seed / 7) % kCities.size()]);
    appendElement(c, "Phone",
                  "01 " + std::to_string(200 + seed % 700) + " " + std::to_string(10 + seed % 89));
    appendElement(c, "Phone", "041 " + std::to_string(100 + (seed / 3) % 900));
    if (field(op, "IncludeOrders") == "Yes") addOrders(c, id, "", "", "", nullptr);
    return a.text();
}

std::string placeOrder(xmlNode* op) {
    std::string id = required(op, "CustomerId");
    std::string orderDate = required(op, "OrderDate");
    std::string method = required(op, "PaymentMethod");
    std::vector<std::string> articles = fields(op, "Article");
    if (articles.empty()) throw DemoFault("At least one Article is required");
    if (method == "Voucher" && field(op, "VoucherCode").empty())
        throw DemoFault("VoucherCode is required when paying by voucher");
    std::string priority = field(op, "Priority");
    // The order number depends on customer and date alone; the articles do not change it.
    unsigned seed = seedOf(id + orderDate);

    Answer a;
    xmlNode* c = appendElement(a.root, "OrderConfirmation");
    appendElement(c, "OrderNumber", "N-" + std::to_string(seed % 90000 + 10000));
    appendElement(c, "CustomerId", id);
    appendElement(c, "OrderDate", orderDate);
    unsigned total = 0;
    // Total stands before Lines in the response but is known only after the loop, so the empty
    // element is placed now and its text added at the end.
    xmlNode* totalNode = appendElement(c, "Total");
    xmlNode* lines = appendElement(c, "Lines");
    for (const auto& article : articles) {
        // The price depends on the article alone, the quantity also on the customer. A price of
        // 1199 becomes 1449 with High priority, and two pieces add 2898 cents.
        unsigned price = seedOf(article) % 9000 + 199;
        unsigned quantity = 1 + seedOf(article + id) % 4;
        if (priority == "High") price += 250;  // express handling
        total += price * quantity;
        xmlNode* line = appendElement(lines, "Line");
        appendElement(line, "Article", article);
        appendElement(line, "Quantity", std::to_string(quantity));
        appendElement(line, "Price", money(price));
    }
    xml::appendText(totalNode, money(total));
    return a.text();
}

std::string listOrders(xmlNode* op) {
    std::string id = required(op, "CustomerId");
    Answer a;
    xmlNode* c = appendElement(a.root, "OrderList");
    appendElement(c, "CustomerId", id);
    // Holds the place ahead of Orders; addOrders reports through n how many orders passed the
    // filters.
    xmlNode* count = appendElement(c, "Count");
    int n = 0;
    addOrders(c, id, field(op, "Status"), field(op, "FromDate"), field(op, "ToDate"), &n);
    xml::appendText(count, std::to_string(n));
    return a.text();
}

// Confirms whatever number it is given without looking it up, and a later ListOrders is
// unaffected.
std::string cancelOrder(xmlNode* op) {
    std::string number = required(op, "OrderNumber");
    Answer a;
    xmlNode* c = appendElement(a.root, "Cancellation");
    appendElement(c, "OrderNumber", number);
    appendElement(c, "Status", "Cancelled");
    return a.text();
}

// The returned node belongs to doc, so the caller must keep doc alive while using it. Further
// elements after the first are ignored.
xmlNode* operationNode(const xml::DocPtr& doc) {
    xmlNode* root = xml::rootElement(doc.get());
    if (!root) throw DemoFault("The request is empty");
    auto ops = xml::childElements(root);
    if (ops.empty()) throw DemoFault("The request names no operation");
    return ops.front();
}

// Turns the parser's Error into a DemoFault, so the client reads why its text was refused.
xml::DocPtr parseRequest(const std::string& request) {
    if (request.empty()) throw DemoFault("The request is empty");
    try {
        return xml::parseText(request);
    } catch (const Error& e) {
        throw DemoFault("The request is not a well-formed XML document: " + e.message());
    }
}

}  // namespace

std::string answerRequest(const std::string& request) {
    xml::DocPtr doc = parseRequest(request);
    xmlNode* op = operationNode(doc);
    std::string name = xml::localName(op);
    if (name == "GetCustomer") return getCustomer(op);
    if (name == "PlaceOrder") return placeOrder(op);
    if (name == "ListOrders") return listOrders(op);
    if (name == "CancelOrder") return cancelOrder(op);
    throw DemoFault("Unknown operation \"" + name + "\"");
}

// Gives "?" for every failure instead of throwing, because the service calls it outside its try
// block.
std::string operationOf(const std::string& request) {
    try {
        xml::DocPtr doc = xml::parseText(request);
        xmlNode* root = xml::rootElement(doc.get());
        auto ops = root ? xml::childElements(root) : std::vector<xmlNode*>{};
        return ops.empty() ? "?" : xml::localName(ops.front());
    } catch (...) {
        return "?";
    }
}

}  // namespace qpt::demo
