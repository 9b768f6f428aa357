package com.vorntechnology.talvo.remoteserver;

import com.vorntechnology.talvo.common.Crypto;
import com.vorntechnology.talvo.common.Ref;
import com.vorntechnology.talvo.common.RemoteAgent;
import com.vorntechnology.talvo.common.RemoteListener;
import com.vorntechnology.talvo.common.RemoteService;
import com.vorntechnology.talvo.jniclient.ApiException;
import com.vorntechnology.talvo.nativeapi.NativeWrapper;
import java.io.IOException;
import java.nio.file.Path;
import java.security.SecureRandom;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;

/** The remote administration service: logins, the objects of each session, events, agents. */
final class Service implements RemoteService {
    /** An object of the service that a client reaches by its handle. */
    interface Node {
        String type();

        Object call(Client client, String method, Object[] args);
    }

    /** A logged-in client: its user, its listener and its own objects (entries, browsing positions). */
    static final class Client {
        final long id;
        final int clientHandle;
        final String user;
        final RemoteListener listener;
        final Map<Integer, Node> own = new ConcurrentHashMap<>();

        Client(long id, String user, RemoteListener listener) {
            this.id = id;
            this.clientHandle = (int) (id ^ (id >>> 32)) & 0x7fffffff;
            this.user = user;
            this.listener = listener;
        }
    }

    /** An entry handed to a client. */
    static final class Entry implements Node {
        final Record record;

        Entry(Record record) {
            this.record = record;
        }

        @Override
        public String type() {
            return record.type;
        }

        @Override
        public Object call(Client client, String method, Object[] args) {
            return record.call(method, args);
        }
    }

    final Settings settings;
    final Crypto crypto;
    final SystemLog log;
    final Engines engines;
    private final Map<Long, Client> clients = new ConcurrentHashMap<>();
    private final Map<Integer, Node> shared = new ConcurrentHashMap<>();
    private final AtomicInteger nextHandle = new AtomicInteger(1);
    private final ExecutorService events = Executors.newSingleThreadExecutor(r -> {
        Thread t = new Thread(r, "talvo-events");
        t.setDaemon(true);
        return t;
    });
    private final SecureRandom random = new SecureRandom();
    private final Map<String, RemoteAgent> agents = new ConcurrentHashMap<>();
    private final Map<String, String> agentTokens = new ConcurrentHashMap<>();
    final Databases.Storage storage;
    final Managers.Accounts accounts;
    final Managers.Logs logs;

    Service(Settings settings) throws IOException {
        this.settings = settings;
        this.crypto = Crypto.ofInstallation(settings.home.toString());
        this.log = new SystemLog(settings.home.resolve("log").resolve("system.log"), this);
        this.engines = new Engines(settings, this);
        this.storage = new Databases.Storage(this);
        this.accounts = new Managers.Accounts(this);
        this.logs = new Managers.Logs(this);
        register(storage);
        register(accounts);
        register(logs);
    }

    int register(Node node) {
        int h = nextHandle.getAndIncrement();
        shared.put(h, node);
        return h;
    }

    int handleOf(Node node) {
        for (Map.Entry<Integer, Node> e : shared.entrySet()) {
            if (e.getValue() == node) {
                return e.getKey();
            }
        }
        return register(node);
    }

    void forget(Node node) {
        shared.values().remove(node);
    }

    Ref ref(Node node) {
        return node == null ? null : new Ref(node.type(), handleOf(node));
    }

    /** An object of the client's own (an entry, a browsing position). */
    Ref own(Client client, Node node) {
        int h = nextHandle.getAndIncrement();
        client.own.put(h, node);
        return new Ref(node.type(), h);
    }

    Ref entry(Client client, Record record) {
        return record == null ? null : own(client, new Entry(record));
    }

    /** The record of an entry the client holds, or a refusal. */
    Record record(Client client, Object handle) {
        Node n = handle instanceof Integer ? client.own.get(handle) : null;
        if (!(n instanceof Entry)) {
            throw new ApiException(ApiException.INVALID, "No such entry");
        }
        return ((Entry) n).record;
    }

    @Override
    public long login(String domain, String user, String encryptedPassword, RemoteListener listener) {
        String clear = crypto.decrypt(encryptedPassword);
        boolean ok = clear != null && user != null && !user.isEmpty()
                && NativeWrapper.checkUserExistence(domain == null ? "" : domain, user, clear);
        if (!ok) {
            log.add(SystemLog.WARNING, SystemLog.LOGIN_REFUSED, user == null ? "" : user, "Login refused");
            throw new ApiException(ApiException.LOGIN, "Invalid user name or password");
        }
        long id;
        do {
            id = random.nextLong();
        } while (id == 0 || clients.containsKey(id));
        Client c = new Client(id, user, listener);
        clients.put(id, c);
        log.add(SystemLog.MESSAGE, SystemLog.LOGIN, user, "Login of " + user);
        startAgent(user, clear);
        return id;
    }

    @Override
    public void logout(long session) {
        Client c = clients.remove(session);
        if (c != null) {
            c.own.values().forEach(n -> {
                if (n instanceof Managers.Files) {
                    ((Managers.Files) n).release();
                }
            });
            log.add(SystemLog.MESSAGE, SystemLog.LOGOUT, c.user, "Logout of " + c.user);
        }
    }

    @Override
    public Object invoke(long session, int handle, String method, Object[] args) {
        Client c = clients.get(session);
        if (c == null) {
            throw new ApiException(ApiException.NOT_CONNECTED, "Not logged in");
        }
        Object[] a = args == null ? new Object[0] : args;
        if (handle == 0) {
            return root(c, method);
        }
        Node n = c.own.get(handle);
        if (n == null) {
            n = shared.get(handle);
        }
        if (n == null) {
            throw new ApiException(ApiException.NOT_FOUND, "No such object", Integer.toString(handle));
        }
        try {
            return n.call(c, method, a);
        } catch (ApiException e) {
            throw e;
        } catch (RuntimeException e) {
            log.add(SystemLog.ERROR, SystemLog.FAILURE, c.user, method + " failed: " + e);
            throw new ApiException(ApiException.FAILED, method + " failed", String.valueOf(e.getMessage()));
        }
    }

    private Object root(Client c, String method) {
        switch (method) {
            case "getDatabaseStorage": return ref(storage);
            case "getAccountManager": return ref(accounts);
            case "getLogManager": return ref(logs);
            case "getDirectoryManager": return own(c, new Managers.Directories(this));
            case "getFile": return own(c, new Managers.Files(this));
            default: throw new ApiException(ApiException.INVALID, "No operation " + method);
        }
    }

    /** Events go out on one thread, after the change that caused them has let its lock go. */
    void fire(int kind, int handle, int clientHandle, int child, int code, String text) {
        List<Client> targets = new ArrayList<>(clients.values());
        events.execute(() -> {
            for (Client c : targets) {
                if (c.listener == null) {
                    continue;
                }
                try {
                    c.listener.event(kind, handle, clientHandle, child, code, text);
                } catch (java.rmi.RemoteException e) {
                    clients.remove(c.id);
                }
            }
        });
    }

    void modified(Client by, Node parent, Node child, int action) {
        fire(RemoteListener.MODIFY, handleOf(parent), by == null ? 0 : by.clientHandle, child == null ? 0 : handleOf(child),
             action, "");
    }

    void notified(Client by, Node node, int type) {
        fire(RemoteListener.NOTIFY, handleOf(node), by == null ? 0 : by.clientHandle, 0, type, "");
    }

    // Agents: one per user, started at the user's first login; it registers back with its token.
    private void startAgent(String user, String password) {
        if (agents.containsKey(user) || agentTokens.containsKey(user) || settings.agentFolder == null) {
            return;
        }
        byte[] t = new byte[16];
        random.nextBytes(t);
        String token = java.util.HexFormat.of().formatHex(t);
        agentTokens.put(user, token);
        List<String> args = new ArrayList<>(List.of("-n", "-Jtalvoserver_dir=" + settings.home,
                "-Jtalvo.port=" + settings.port, "-Jtalvo.agent.user=" + user, "-Jtalvo.agent.token=" + token,
                "-Jjava.library.path=" + System.getProperty("java.library.path", ""), "-classpath",
                System.getProperty("java.class.path", "")));
        StringBuilder env = new StringBuilder();
        System.getenv().forEach((k, v) -> env.append(k).append('=').append(v).append('\n'));
        boolean asRoot = "root".equals(System.getProperty("user.name"));
        boolean started = asRoot
                ? NativeWrapper.launchAgentAsUser("", user, password, settings.agentFolder, args.toArray(new String[0]),
                                                  env.toString())
                : NativeWrapper.launchAgent(settings.agentFolder, args.toArray(new String[0]), env.toString());
        log.add(started ? SystemLog.MESSAGE : SystemLog.WARNING, SystemLog.AGENT_STARTED, user,
                started ? "Agent of " + user + " started" : "Agent of " + user + " could not be started");
        if (!started) {
            agentTokens.remove(user);
        }
    }

    @Override
    public void registerAgent(String user, String token, RemoteAgent agent) {
        String expected = agentTokens.get(user);
        if (expected == null || !expected.equals(token)) {
            log.add(SystemLog.WARNING, SystemLog.AGENT_REFUSED, user, "An agent of " + user + " was refused");
            throw new ApiException(ApiException.LOGIN, "Unknown agent");
        }
        agentTokens.remove(user);
        agents.put(user, agent);
        log.add(SystemLog.MESSAGE, SystemLog.AGENT_REGISTERED, user, "Agent of " + user + " registered; running agents: "
                + String.join(", ", agents.keySet()));
    }

    void shutdown() {
        engines.stopAll();
        for (RemoteAgent a : agents.values()) {
            try {
                a.stop();
            } catch (java.rmi.RemoteException e) {
                // an agent already gone
            }
        }
        agents.clear();
        events.shutdown();
        try {
            events.awaitTermination(5, TimeUnit.SECONDS);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    Path home() {
        return settings.home;
    }
}
