#pragma once

// "Exchange …": the whole of the last call, one read-only view per direction, each with the head
// as it went or came, the envelope indented and the document it carries unescaped and indented.

#include <QDialog>
#include <memory>
#include <string>

class QPlainTextEdit;

namespace qpt {

// One call as the exchange view shows it. Envelopes are shared with the window, so opening the
// view copies none of them.
struct ShownExchange {
    std::string requestHead;
    std::string responseHead;
    std::shared_ptr<const std::string> requestEnvelope;
    std::shared_ptr<const std::string> responseEnvelope;
};

class ExchangeDialog : public QDialog {
    Q_OBJECT
public:
    ExchangeDialog(const ShownExchange& exchange, QWidget* parent);

    QPlainTextEdit* requestView() const { return request_; }
    QPlainTextEdit* responseView() const { return response_; }

private:
    QPlainTextEdit* request_;
    QPlainTextEdit* response_;
};

}  // namespace qpt
