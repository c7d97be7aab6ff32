#pragma once
// Types that test files put in QTest data columns, declared once: the files of a folder compile
// together and a type may be declared only once per program.

#include "calls/call_audio.h"
#include "calls/call_problem.h"
#include "conversation/history_merge.h"
#include "encodable_value.h"
#include "inbox/needs_you_records.h"
#include "kit/theme/slot_state.h"
#include "kit/theme/tokens.h"
#include "workspace/inbox_signal.h"
#include "workspace/faults.h"

#include <QList>
#include <QMetaType>
#include <exception>
#include <optional>

Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::exception_ptr)
Q_DECLARE_METATYPE(ruvo::engine::EncodableValue)
Q_DECLARE_METATYPE(ruvo::testing::Reply)
Q_DECLARE_METATYPE(ruvo::RuvoTokens)
Q_DECLARE_METATYPE(ruvo::CallAudioDevices)
Q_DECLARE_METATYPE(ruvo::CallStep)
Q_DECLARE_METATYPE(ruvo::InboxSignal)
Q_DECLARE_METATYPE(ruvo::SlotState)
Q_DECLARE_METATYPE(QList<ruvo::HistoryChange>)
Q_DECLARE_METATYPE(ruvo::NeedsYouItem)
