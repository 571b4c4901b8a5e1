#pragma once

// The service contract IQuarnPortal and the small registry that derives its SOAP names.

#include <string>
#include <string_view>
#include <vector>

namespace qpt {
// The initial service address: the loopback host, port 1024.
inline constexpr char DefaultServiceURL[] = "http://localhost:1024/soap/IQuarnPortal";
}  // namespace qpt

namespace qpt::service {

// The remote service as a local interface.
class IQuarnPortal {
public:
    static constexpr std::string_view Guid = "{3C5604CF-FAD5-45EF-86FA-8586D5FA9BF2}";
    static constexpr std::string_view UnitName = "UQuarnPortalIntf";
    static constexpr std::string_view Name = "IQuarnPortal";

    virtual ~IQuarnPortal() = default;
    virtual std::string PrepareResponse(const std::string& ARequest) = 0;
};

struct OperationInfo {
    std::string name;
    std::vector<std::string> parameters;
    // Interface namespace + "#" + operation name, as nothing else is registered.
    std::string soapAction;
};

struct InterfaceInfo {
    std::string guid;
    std::string unitName;
    std::string name;
    // "urn:" + unit + "-" + interface when registered without a namespace.
    std::string nameSpace;
    std::vector<OperationInfo> operations;
    // Names the result element of an answer may carry when the response has several children.
    std::vector<std::string> resultPartNames;

    // Raises when the interface has no such operation.
    const OperationInfo& operation(std::string_view operationName) const;
};

// Splits a list of names at any of ";", ",", "/" and ":", dropping empty items.
std::vector<std::string> splitNameList(std::string_view list);

// Registers IQuarnPortal once; later calls do nothing. Called at start-up.
void registerQuarnPortalInterface();

// The registered contract; raises when registerQuarnPortalInterface() has not run.
const InterfaceInfo& quarnPortalInterface();

}  // namespace qpt::service
