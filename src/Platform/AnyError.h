#pragma once

#include <QString>

#include <concepts>
#include <memory>
#include <typeinfo>

// An error of any error type, for seams whose callers accept failures of several kinds (a
// recogniser may fail with a configuration, audio, recogniser or service error). The concrete
// error stays recoverable with as<E>(). An error type is accepted when it has a member
// localizedDescription() or errorDescription(), or a free localizedDescription(error) found next
// to the type: its text in the interface language.
namespace AnyErrorDetail {
// Outside the class, so that the call finds the error type's own function.
template <typename E>
QString describe(const E& error)
{
    return localizedDescription(error);
}
} // namespace AnyErrorDetail

class AnyError {
public:
    template <typename E>
        requires(!std::same_as<std::decay_t<E>, AnyError>)
    AnyError(E error) : holder(std::make_shared<Holder<std::decay_t<E>>>(std::move(error)))
    {
    }

    template <typename E>
    const E* as() const
    {
        auto* typed = dynamic_cast<const Holder<E>*>(holder.get());
        return typed ? &typed->value : nullptr;
    }
    template <typename E>
    bool is() const
    {
        return as<E>() != nullptr;
    }

    QString localizedDescription() const { return holder->description(); }

    friend bool operator==(const AnyError& a, const AnyError& b) { return a.holder->equals(*b.holder); }

private:
    struct Base {
        virtual ~Base() = default;
        virtual QString description() const = 0;
        virtual bool equals(const Base& other) const = 0;
    };
    template <typename E>
    struct Holder final : Base {
        explicit Holder(E value) : value(std::move(value)) {}
        QString description() const override
        {
            if constexpr (requires { value.localizedDescription(); })
                return value.localizedDescription();
            else if constexpr (requires { value.errorDescription(); })
                return value.errorDescription();
            else
                return AnyErrorDetail::describe(value);
        }
        bool equals(const Base& other) const override
        {
            auto* typed = dynamic_cast<const Holder<E>*>(&other);
            if constexpr (std::equality_comparable<E>)
                return typed && typed->value == value;
            else
                return typed == this;
        }
        E value;
    };

    std::shared_ptr<const Base> holder;
};
