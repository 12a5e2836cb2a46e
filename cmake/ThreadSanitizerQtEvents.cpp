// Linked into every program of a ThreadSanitizer build only.
//
// Qt hands a posted event, or a closure posted with QMetaObject::invokeMethod, to the thread of its
// receiver through that thread's event queue, under a mutex inside Qt that ThreadSanitizer cannot
// see in a Qt that was not built with it. Unstated, every such hand-over looks like a race between
// the event's construction on the posting thread and its use on the receiving one (an application
// event filter reads it before its receiver does). This states Qt's order: posting to an object
// releases its thread, and every event that thread delivers acquires it, as each pass of its event
// loop takes the queue's mutex that every post took (an event the thread sends itself before that
// pass is the only one ordered a little early). What the receiver and the posting thread do after
// the hand-over is still checked.
//
// Only the posting and the delivery are stated: a closure whose last reference the posting thread
// drops after the receiving thread ran it is destroyed on the posting thread, under an atomic
// count inside Qt, and that is still reported. Work for another thread goes through MainQueue,
// which destroys it where it runs.
#include "Platform/HandOver.h"

#include <QCoreApplication>
#include <QThread>

#include <dlfcn.h>

namespace
{

bool deliveringEvent(void**)
{
    HandOver::received(QThread::currentThread());
    return false;
}

const bool registered = QInternal::registerCallback(QInternal::EventNotifyCallback, deliveringEvent);

} // namespace

void QCoreApplication::postEvent(QObject* receiver, QEvent* event, int priority)
{
    using PostEvent = void (*)(QObject*, QEvent*, int);
    static const auto qt
        = reinterpret_cast<PostEvent>(dlsym(RTLD_NEXT, "_ZN16QCoreApplication9postEventEP7QObjectP6QEventi"));
    if (QThread* thread = receiver ? receiver->thread() : nullptr)
        HandOver::sent(thread);
    qt(receiver, event, priority);
}

bool QMetaObject::invokeMethodImpl(
    QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type, void* ret)
{
    using InvokeMethod = bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*);
    static const auto qt = reinterpret_cast<InvokeMethod>(dlsym(RTLD_NEXT,
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv"));
    if (QThread* thread = object ? object->thread() : nullptr)
        HandOver::sent(thread);
    return qt(object, slot, type, ret);
}
