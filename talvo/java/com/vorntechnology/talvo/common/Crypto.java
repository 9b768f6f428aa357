package com.vorntechnology.talvo.common;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.PosixFilePermissions;
import java.security.GeneralSecurityException;
import java.security.SecureRandom;
import java.util.Base64;
import javax.crypto.Cipher;
import javax.crypto.spec.GCMParameterSpec;
import javax.crypto.spec.SecretKeySpec;

/** The password form of the service: "TLV1:" and base64 of nonce and AES-GCM text under keys/client.key. */
public final class Crypto {
    private static final String PREFIX = "TLV1:";
    private final byte[] key;

    private Crypto(byte[] key) {
        this.key = key;
    }

    /** The installation's key, made (0600) when it is missing. */
    public static Crypto ofInstallation(String folder) throws IOException {
        Path dir = Path.of(folder, "keys");
        Path file = dir.resolve("client.key");
        if (!Files.exists(file)) {
            Files.createDirectories(dir, PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
            byte[] fresh = new byte[32];
            new SecureRandom().nextBytes(fresh);
            Path tmp = dir.resolve("client.key.tmp" + ProcessHandle.current().pid());
            Files.write(tmp, Base64.getEncoder().encode(fresh), StandardOpenOption.CREATE_NEW);
            Files.setPosixFilePermissions(tmp, PosixFilePermissions.fromString("rw-------"));
            try {
                Files.move(tmp, file);
            } catch (IOException alreadyThere) {
                Files.deleteIfExists(tmp);
            }
        }
        return new Crypto(Base64.getDecoder().decode(Files.readString(file).trim()));
    }

    public String encrypt(String clear) {
        try {
            byte[] nonce = new byte[12];
            new SecureRandom().nextBytes(nonce);
            Cipher c = Cipher.getInstance("AES/GCM/NoPadding");
            c.init(Cipher.ENCRYPT_MODE, new SecretKeySpec(key, "AES"), new GCMParameterSpec(128, nonce));
            byte[] text = c.doFinal(clear.getBytes(StandardCharsets.UTF_8));
            byte[] all = new byte[nonce.length + text.length];
            System.arraycopy(nonce, 0, all, 0, nonce.length);
            System.arraycopy(text, 0, all, nonce.length, text.length);
            return PREFIX + Base64.getEncoder().encodeToString(all);
        } catch (GeneralSecurityException e) {
            throw new IllegalStateException(e);
        }
    }

    /** The clear text, or null when the text is not of this form or this key. */
    public String decrypt(String coded) {
        if (coded == null || !coded.startsWith(PREFIX)) {
            return null;
        }
        try {
            byte[] all = Base64.getDecoder().decode(coded.substring(PREFIX.length()));
            if (all.length < 12 + 16) {
                return null;
            }
            Cipher c = Cipher.getInstance("AES/GCM/NoPadding");
            c.init(Cipher.DECRYPT_MODE, new SecretKeySpec(key, "AES"), new GCMParameterSpec(128, all, 0, 12));
            return new String(c.doFinal(all, 12, all.length - 12), StandardCharsets.UTF_8);
        } catch (GeneralSecurityException | IllegalArgumentException e) {
            return null;
        }
    }
}
