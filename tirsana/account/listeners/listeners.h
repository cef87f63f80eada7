#pragma once

#include "tirsana/core/context.h"
#include "tirsana/events/event.h"

#include <QString>
#include <memory>

namespace tirsana::account::listeners {

// Chooses updates of the stream: kind() names the update kind in PascalCase
// ("MessageUpdates"), match() then says whether this update of that kind is wanted. match() is
// called from the stream's handler threads with the update shared by every listener, so it
// must only read it.
class MatcherChain
{
public:
    virtual ~MatcherChain() = default;
    virtual QString kind() const = 0;
    virtual bool match(const Context &ctx, const events::Event &update) const = 0;
};

// Message updates, optionally narrowed by an inner chain (whose kind is not asked).
class Messages : public MatcherChain
{
public:
    explicit Messages(std::shared_ptr<MatcherChain> inner = {}) : m_inner(std::move(inner)) {}
    QString kind() const override;
    bool match(const Context &ctx, const events::Event &update) const override;

private:
    std::shared_ptr<MatcherChain> m_inner;
};

} // namespace tirsana::account::listeners
