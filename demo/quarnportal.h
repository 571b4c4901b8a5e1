// Service definition of the demo Quarn Portal service, compiled by soapcpp2.
// clang-format off
//gsoap ns1 service name: QuarnPortal
//gsoap ns1 service namespace: urn:UQuarnPortalIntf-IQuarnPortal
//gsoap ns1 service style: rpc
//gsoap ns1 service encoding: encoded
int ns1__PrepareResponse(std::string ARequest, std::string& Result);
// clang-format on
