/*
 * Counts live holds and signals when the last goes, unless the CallLeaves went first.
 */
#include "calls/call_leaves.h"

namespace ruvo {

CallLeaves::Hold::Hold(CallLeaves *leaves) : m_leaves(leaves)
{
    if (m_leaves)
        ++m_leaves->m_pending;
}

CallLeaves::Hold::~Hold()
{
    if (m_leaves && --m_leaves->m_pending == 0)
        emit m_leaves->settled();
}

} // namespace ruvo
