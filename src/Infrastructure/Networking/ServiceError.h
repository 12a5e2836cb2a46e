#pragma once

#include <QString>

// The error of every call to an outside service, each case with a fixed message the interface shows.
class ServiceError {
public:
    enum class Kind { http, transport, timeout, invalidResponse, protocolFailure, backlog, endedEarly };

    // A response status outside 200 to 299 (or audio over a service's size limit: 413).
    static ServiceError http(int statusCode) { return {Kind::http, statusCode}; }
    static ServiceError transport() { return {Kind::transport}; }
    static ServiceError timeout() { return {Kind::timeout}; }
    static ServiceError invalidResponse() { return {Kind::invalidResponse}; }
    static ServiceError protocolFailure() { return {Kind::protocolFailure}; }
    static ServiceError backlog() { return {Kind::backlog}; }
    // A streamed answer whose body ended cleanly before its end marker or finish reason: what
    // arrived is kept, but it is not the whole answer.
    static ServiceError endedEarly() { return {Kind::endedEarly}; }

    // Fixed English text; never empty.
    QString message() const;
    // The text in the interface language.
    QString errorDescription() const;

    bool operator==(const ServiceError&) const = default;

    Kind kind;
    // The HTTP status of an http error; 0 for the other kinds.
    int statusCode = 0;

private:
    ServiceError(Kind kind, int statusCode = 0) : kind(kind), statusCode(statusCode) {}
};
