// The Quarn Portal contract as gSOAP sees it. soapcpp2 compiles it twice: into the demo service
// and into the tests' independent SOAP peer, so both speak exactly the same contract.
// soapcpp2 reads its directives only when a line starts with "//gsoap", without a blank.
// clang-format off
//gsoap ns1 service name: QuarnPortal
//gsoap ns1 service namespace: urn:UQuarnPortalIntf-IQuarnPortal
//gsoap ns1 service style: rpc
//gsoap ns1 service encoding: encoded
int ns1__PrepareResponse(std::string ARequest, std::string& Result);
// clang-format on
