// The Quarn Portal contract as an independent SOAP peer sees it, compiled by soapcpp2.
// soapcpp2 reads its directives only when a line starts with "//gsoap", without a blank.
// clang-format off
//gsoap ns1 service name: QuarnPortal
//gsoap ns1 service namespace: urn:UQuarnPortalIntf-IQuarnPortal
//gsoap ns1 service style: rpc
//gsoap ns1 service encoding: encoded
// clang-format on
int ns1__PrepareResponse(std::string ARequest, std::string& Result);
