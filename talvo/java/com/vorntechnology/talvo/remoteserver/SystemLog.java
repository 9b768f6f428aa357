package com.vorntechnology.talvo.remoteserver;

import com.vorntechnology.talvo.common.RemoteListener;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.time.LocalDateTime;
import java.time.format.DateTimeFormatter;
import java.util.ArrayList;
import java.util.List;

/** The service's own log: one record per operation, kept in log/system.log, oldest first. */
final class SystemLog {
    static final int ERROR = 1;
    static final int WARNING = 2;
    static final int MESSAGE = 3;

    static final int STARTED = 100;
    static final int STOPPED = 101;
    static final int LOGIN = 110;
    static final int LOGOUT = 111;
    static final int LOGIN_REFUSED = 112;
    static final int DATABASE_CREATED = 120;
    static final int DATABASE_CHANGED = 121;
    static final int DATABASE_DELETED = 122;
    static final int VIEW_CREATED = 130;
    static final int VIEW_CHANGED = 131;
    static final int VIEW_DELETED = 132;
    static final int VIEW_STARTED = 133;
    static final int VIEW_STOPPED = 134;
    static final int VIEW_FAILED = 135;
    static final int FILE_REWRITTEN = 140;
    static final int PVDB = 150;
    static final int AGENT_STARTED = 160;
    static final int AGENT_REGISTERED = 161;
    static final int AGENT_REFUSED = 162;
    static final int ACCOUNT_CHANGED = 170;
    static final int FAILURE = 199;

    /** One record: type, number, date, time, user, message. */
    static final class Line {
        final int type;
        final int number;
        final String date;
        final String time;
        final String user;
        final String message;

        Line(int type, int number, String date, String time, String user, String message) {
            this.type = type;
            this.number = number;
            this.date = date;
            this.time = time;
            this.user = user;
            this.message = message;
        }
    }

    private final Path file;
    private final Service service;
    private final List<Line> lines = new ArrayList<>();

    SystemLog(Path file, Service service) throws IOException {
        this.file = file;
        this.service = service;
        Files.createDirectories(file.getParent());
        if (Files.exists(file)) {
            for (String l : Files.readAllLines(file, StandardCharsets.UTF_8)) {
                String[] f = l.split("\t", 6);
                if (f.length == 6) {
                    lines.add(new Line(Integer.parseInt(f[0]), Integer.parseInt(f[1]), f[2], f[3], f[4], f[5]));
                }
            }
        }
    }

    void add(int type, int number, String user, String message) {
        LocalDateTime now = LocalDateTime.now();
        String clean = message.replace('\t', ' ').replace('\n', ' ');
        Line l = new Line(type, number, now.format(DateTimeFormatter.ISO_LOCAL_DATE),
                          now.format(DateTimeFormatter.ofPattern("HH:mm:ss")), user.replace('\t', ' '), clean);
        synchronized (this) {
            lines.add(l);
            try {
                Files.writeString(file, l.type + "\t" + l.number + "\t" + l.date + "\t" + l.time + "\t" + l.user + "\t"
                        + l.message + "\n", StandardCharsets.UTF_8, StandardOpenOption.CREATE, StandardOpenOption.APPEND);
            } catch (IOException e) {
                System.err.println("talvoserver: cannot write " + file + ": " + e.getMessage());
            }
        }
        if (service != null) {
            service.fire(RemoteListener.LOG, 0, 0, 0, number, l.date + " " + l.time + " " + l.user + " " + l.message);
        }
    }

    synchronized int size() {
        return lines.size();
    }

    synchronized Line get(int index) {
        return index >= 0 && index < lines.size() ? lines.get(index) : null;
    }
}
