/*
 * Reads invites and outside people from the server's JSON, one field at a time into a local
 * object, so a parse error midway leaves the caller with no half-filled record. An invite cannot
 * be made without its id, nor a person without a user object.
 */
#include "shared/shared_model.h"

#include "guests/guest_api.h"

namespace ruvo {

ChannelInvite ChannelInvite::fromJson(const json::Object &o)
{
    ChannelInvite invite;
    invite.m_id = json::requireString(o, "id");
    invite.m_label = json::stringOr(o, "label");
    invite.m_path = json::stringOr(o, "path");
    invite.m_joins = json::numberAsInt(o, "joins", 0);
    invite.m_stoppedAt = wireTime(o, "stopped_at");
    // Checked, not kept.
    json::stringOr(o, "channel_id");
    // A creator given as an object must parse as a User or the whole invite fails; a creator of
    // another type is passed over.
    if (const json::Value *by = json::find(o, "created_by"); by && by->is_object())
        User::fromJson(by->get_object());
    return invite;
}

ExternalPerson ExternalPerson::fromJson(const json::Object &o)
{
    const json::Value *user = json::find(o, "user");
    if (!user || !user->is_object())
        throw json::ParseError("type error: \"user\" must be an object");
    ExternalPerson person;
    person.m_user = User::fromJson(user->get_object());
    person.m_company = json::stringOr(o, "company");
    person.m_joinedAt = wireTime(o, "joined_at");
    person.m_removedAt = wireTime(o, "removed_at");
    // Checked, not kept.
    json::stringOr(o, "invite_id");
    json::stringOr(o, "invite_label");
    return person;
}

} // namespace ruvo
