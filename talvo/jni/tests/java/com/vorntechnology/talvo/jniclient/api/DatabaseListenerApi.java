package com.vorntechnology.talvo.jniclient.api;

import com.vorntechnology.talvo.remote.ServerLogEvent;
import com.vorntechnology.talvo.remote.ServerModifyEvent;
import com.vorntechnology.talvo.remote.ServerNotifyEvent;

/** The event natives of the client, and a way for the test to fire them from Java threads. */
public final class DatabaseListenerApi {
    private DatabaseListenerApi() {}

    public static native void performedLogEvent(long handler, ServerLogEvent event);

    public static native void performedNotifyEvent(long handler, ServerNotifyEvent event);

    public static native void performedModifyEvent(long handler, ServerModifyEvent event);

    public static native void performedPVDBLogEvent(long handler, ServerLogEvent event);

    public static native void performedPVDBNotifyEvent(long handler, ServerNotifyEvent event);

    /** A native that only returns (the benchmark binds it): the JNI transition alone. */
    public static native void nothing(long handler, ServerLogEvent event);

    /** Delivers n log events one after another on one new Java thread, to the handler or to nothing. */
    public static void loop(boolean real, long handler, int n) throws InterruptedException {
        ServerLogEvent event = new ServerLogEvent();
        Thread t = new Thread(() -> {
            for (int i = 0; i < n; i++) {
                if (real) {
                    performedLogEvent(handler, event);
                } else {
                    nothing(handler, event);
                }
            }
        });
        t.start();
        t.join();
    }

    /** Delivers one event of the named kind on each of threads new Java threads at once and waits for them. */
    public static void fire(String kind, long handler, int threads) throws InterruptedException {
        Thread[] started = new Thread[threads];
        for (int i = 0; i < threads; i++) {
            started[i] = new Thread(() -> deliver(kind, handler));
            started[i].start();
        }
        for (Thread t : started) {
            t.join();
        }
    }

    private static void deliver(String kind, long handler) {
        switch (kind) {
            case "log": performedLogEvent(handler, new ServerLogEvent()); break;
            case "notify": performedNotifyEvent(handler, new ServerNotifyEvent()); break;
            case "modify": performedModifyEvent(handler, new ServerModifyEvent()); break;
            case "pvdblog": performedPVDBLogEvent(handler, new ServerLogEvent()); break;
            default: performedPVDBNotifyEvent(handler, new ServerNotifyEvent()); break;
        }
    }
}
