/*
 * Holds the one contract the client speaks, built at start-up and read through
 * quarnPortalInterface(). Registration passes the interface's constants through deriveNames, which
 * works out the namespace, the SOAP action of each operation and the accepted result names.
 * Registration has to come first, as the lookup raises while the registry is empty.
 */
#include "service/QuarnPortalIntf.h"

#include <memory>
#include <mutex>

#include "core/Error.h"

namespace qpt::service {

namespace {

// Written once under the once-flag at start-up, only read afterwards.
std::once_flag registered;
std::unique_ptr<InterfaceInfo> registry;

// Applies the defaults for everything the registration leaves empty.
InterfaceInfo deriveNames(
    std::string_view guid, std::string_view unitName, std::string_view name,
    std::string_view nameSpace,
    const std::vector<std::pair<std::string, std::vector<std::string>>>& ops) {
    InterfaceInfo info;
    info.guid = guid;
    info.unitName = unitName;
    info.name = name;
    // Registration passes an empty namespace, so this becomes "urn:UQuarnPortalIntf-IQuarnPortal"
    // and PrepareResponse gets the action "urn:UQuarnPortalIntf-IQuarnPortal#PrepareResponse".
    info.nameSpace =
        nameSpace.empty() ? "urn:" + info.unitName + "-" + info.name : std::string(nameSpace);
    for (const auto& [opName, params] : ops)
        info.operations.push_back({opName, params, info.nameSpace + "#" + opName});
    info.resultPartNames = splitNameList("Result;Return");
    return info;
}

}  // namespace

const OperationInfo& InterfaceInfo::operation(std::string_view operationName) const {
    // The match is exact, case included.
    for (const auto& op : operations)
        if (op.name == operationName) return op;
    raise("Method %s not found in interface %s", operationName, name);
}

std::vector<std::string> splitNameList(std::string_view list) {
    std::vector<std::string> out;
    std::string item;
    for (char c : list) {
        if (c == ';' || c == ',' || c == '/' || c == ':') {
            if (!item.empty()) out.push_back(std::move(item));
            // A moved-from string has no guaranteed content, so it is emptied before the next name
            // starts; "a;;b" gives "a" and "b".
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.empty()) out.push_back(std::move(item));
    return out;
}

void registerQuarnPortalInterface() {
    std::call_once(registered, [] {
        registry = std::make_unique<InterfaceInfo>(
            deriveNames(IQuarnPortal::Guid, IQuarnPortal::UnitName, IQuarnPortal::Name, "",
                        {{"PrepareResponse", {"ARequest"}}}));
    });
}

const InterfaceInfo& quarnPortalInterface() {
    if (!registry) raise("Interface %s is not registered", IQuarnPortal::Guid);
    return *registry;
}

}  // namespace qpt::service
