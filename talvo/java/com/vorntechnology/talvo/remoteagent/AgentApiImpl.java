package com.vorntechnology.talvo.remoteagent;

import com.vorntechnology.talvo.common.Loopback;
import com.vorntechnology.talvo.common.RemoteAgent;
import com.vorntechnology.talvo.common.RemoteService;
import java.rmi.registry.LocateRegistry;
import java.rmi.server.UnicastRemoteObject;

/**
 * The entry class talvoagent runs for a user: main reports to the service that started it (its token
 * from talvo.agent.token), checkMain passes once it has; the service's stop ends the process.
 */
public final class AgentApiImpl implements RemoteAgent {
    private static volatile Exception failure;
    private static volatile boolean registered;
    private static final AgentApiImpl INSTANCE = new AgentApiImpl();

    private AgentApiImpl() {}

    public static void main(String[] args) {
        try {
            int port = Integer.parseInt(System.getProperty("talvo.port", "1099"));
            RemoteService service = (RemoteService) LocateRegistry.getRegistry("127.0.0.1", port).lookup(RemoteService.NAME);
            RemoteAgent stub = (RemoteAgent) UnicastRemoteObject.exportObject(INSTANCE, 0, null, new Loopback("127.0.0.1"));
            service.registerAgent(System.getProperty("talvo.agent.user", ""), System.getProperty("talvo.agent.token", ""),
                                  stub);
            registered = true;
        } catch (Exception e) {
            failure = e;
        }
    }

    public static void checkMain() {
        if (!registered) {
            throw new IllegalStateException("The agent could not report to the service: "
                                            + (failure == null ? "" : failure.getMessage()));
        }
    }

    @Override
    public void stop() {
        Thread t = new Thread(() -> {
            try {
                Thread.sleep(100);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
            Runtime.getRuntime().halt(0);
        });
        t.setDaemon(false);
        t.start();
    }
}
