#include "GsoapPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "QuarnPortal.nsmap"
#include "soapH.h"

int ns1__PrepareResponse(struct soap* soap, std::string ARequest, std::string& Result) {
    static_cast<qpt::test::GsoapPeer*>(soap->user)->recordArgument(ARequest);
    if (std::strcmp(soap->path, "/soap/IQuarnPortal") != 0)
        return soap_sender_fault(soap, (std::string("No service at ") + soap->path).c_str(),
                                 nullptr);
    if (ARequest == "FAULT")
        return soap_sender_fault(soap, "Refused: <FAULT> & more", "<why>test</why>");
    Result = ARequest;
    return SOAP_OK;
}

namespace qpt::test {

GsoapPeer::GsoapPeer() {
    soap_ = soap_new1(SOAP_C_UTFSTRING);
    soap_->bind_flags = SO_REUSEADDR;
    soap_->accept_timeout = -50000;  // microseconds: notice the stop request quickly
    soap_->recv_timeout = 10;
    soap_->send_timeout = 10;
    soap_->user = this;
    if (!soap_valid_socket(soap_bind(soap_, "127.0.0.1", 0, 16))) {
        soap_free(soap_);
        throw std::runtime_error("gSOAP peer cannot bind");
    }
    sockaddr_in address{};
    socklen_t size = sizeof address;
    getsockname(soap_->master, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    defaultRecv_ = soap_->frecv;
    soap_->frecv = &GsoapPeer::capture;
    defaultSend_ = soap_->fsend;
    soap_->fsend = &GsoapPeer::captureSent;
    thread_ = std::thread([this] { run(); });
}

GsoapPeer::~GsoapPeer() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    thread_.join();
    soap_destroy(soap_);
    soap_end(soap_);
    soap_free(soap_);
}

std::string GsoapPeer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::size_t GsoapPeer::capture(struct soap* soap, char* buffer, std::size_t length) {
    auto* self = static_cast<GsoapPeer*>(soap->user);
    std::size_t n = self->defaultRecv_(soap, buffer, length);
    self->raw_.append(buffer, n);
    return n;
}

int GsoapPeer::captureSent(struct soap* soap, const char* data, std::size_t length) {
    auto* self = static_cast<GsoapPeer*>(soap->user);
    self->sent_.append(data, length);
    return self->defaultSend_(soap, data, length);
}

void GsoapPeer::recordArgument(const std::string& argument) {
    argument_ = argument;
}

void GsoapPeer::run() {
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (stop_) return;
        }
        if (!soap_valid_socket(soap_accept(soap_))) continue;
        raw_.clear();
        sent_.clear();
        argument_.clear();
        soap_serve(soap_);
        PeerRequest request;
        std::size_t split = raw_.find("\r\n\r\n");
        request.head = raw_.substr(0, split);
        request.body = split == std::string::npos ? std::string() : raw_.substr(split + 4);
        request.path = soap_->path;
        request.argument = argument_;
        split = sent_.find("\r\n\r\n");
        request.answerHead = sent_.substr(0, split);
        request.answerBody = split == std::string::npos ? std::string() : sent_.substr(split + 4);
        soap_destroy(soap_);
        soap_end(soap_);
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(std::move(request));
        }
        served_.notify_all();
    }
}

PeerRequest GsoapPeer::request(std::size_t index) {
    std::unique_lock lock(mutex_);
    if (!served_.wait_for(lock, std::chrono::seconds(10), [&] { return requests_.size() > index; }))
        throw std::runtime_error("the gSOAP peer received no request " + std::to_string(index));
    return requests_[index];
}

std::size_t GsoapPeer::requestCount() {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

}  // namespace qpt::test
